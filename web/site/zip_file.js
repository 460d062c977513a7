// A ZIP archive of files stored as they are (no compression: ADP data does
// not compress), for "download all". Names are UTF-8 (flag bit 11), paths
// with forward slashes, made on a Unix host (so that unzip takes the names
// as they are, not as an old PC's code page) with ordinary file
// permissions; entries are dated with the archive. Sizes and offsets must
// fit the 32-bit fields.

const CRC_TABLE = new Uint32Array(256).map((_, n) => {
  let c = n;
  for (let k = 0; k < 8; ++k) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c;
});

export function crc32(bytes) {
  let crc = 0xffffffff;
  for (let i = 0; i < bytes.length; ++i) crc = CRC_TABLE[(crc ^ bytes[i]) & 0xff] ^ (crc >>> 8);
  return (crc ^ 0xffffffff) >>> 0;
}

function record(fields) {
  const size = fields.reduce((total, [bytes]) => total + bytes, 0);
  const view = new DataView(new ArrayBuffer(size));
  let at = 0;
  for (const [bytes, value] of fields) {
    if (bytes === 4) view.setUint32(at, value, true);
    else view.setUint16(at, value, true);
    at += bytes;
  }
  return new Uint8Array(view.buffer);
}

// The MS-DOS date and time fields of a local time, to two seconds.
function dosDateTime(date) {
  const time = (date.getHours() << 11) | (date.getMinutes() << 5) | (date.getSeconds() >> 1);
  const day = ((date.getFullYear() - 1980) << 9) | ((date.getMonth() + 1) << 5) | date.getDate();
  return { time, day };
}

const MADE_ON_UNIX = (3 << 8) | 20; // host 3 (Unix), version 2.0
const REGULAR_FILE = (0o100644 << 16) >>> 0; // -rw-r--r--

// `entries`: [{ name, data, crc }], `data` a Blob and `crc` its CRC-32
// (made beforehand, off the page's thread: the archive is made of the
// entries' Blobs without reading them), `date` the entries' date.
// Returns a Blob.
export function zipFile(entries, date) {
  const { time, day } = dosDateTime(date);
  const parts = [];
  const central = [];
  let offset = 0;
  for (const { name, data, crc } of entries) {
    const encodedName = new TextEncoder().encode(name);
    if (offset + data.size > 0xffffffff) throw new RangeError('too large for a ZIP archive');
    // version 2.0, UTF-8 names, stored
    const common = [
      [2, 20],
      [2, 0x0800],
      [2, 0],
      [2, time],
      [2, day],
      [4, crc],
      [4, data.size],
      [4, data.size],
      [2, encodedName.length],
      [2, 0],
    ];
    const local = record([[4, 0x04034b50], ...common]);
    central.push(
      record([[4, 0x02014b50], [2, MADE_ON_UNIX], ...common, [2, 0], [2, 0], [2, 0], [4, REGULAR_FILE], [4, offset]]),
      encodedName,
    );
    parts.push(local, encodedName, data);
    offset += local.length + encodedName.length + data.size;
  }
  const centralSize = central.reduce((total, part) => total + part.length, 0);
  const end = record([
    [4, 0x06054b50],
    [2, 0],
    [2, 0],
    [2, entries.length],
    [2, entries.length],
    [4, centralSize],
    [4, offset],
    [2, 0],
  ]);
  return new Blob([...parts, ...central, end], { type: 'application/zip' });
}

// What was dropped, as file system entries (webkitGetAsEntry): a file as it
// is, a folder walked in name order, every file in it with its path from
// the dropped folder's name and marked `walked`.
function readEntries(reader) {
  return new Promise((resolve, reject) => reader.readEntries(resolve, reject));
}

export async function walkEntries(entries) {
  const found = [];
  const visit = async (entry, walked) => {
    if (entry.isFile) {
      const file = await new Promise((resolve, reject) => entry.file(resolve, reject));
      found.push({ file, path: entry.fullPath.replace(/^\//, ''), walked });
      return;
    }
    const children = [];
    const reader = entry.createReader();
    for (let some = await readEntries(reader); some.length > 0; some = await readEntries(reader))
      children.push(...some);
    children.sort((a, b) => (a.name < b.name ? -1 : a.name > b.name ? 1 : 0));
    for (const child of children) await visit(child, true);
  };
  for (const entry of entries) await visit(entry, false);
  return found;
}

// The files of a chosen folder (an input with webkitdirectory), which the
// browser gives in the file system's order, in the walk's order: by name at
// each level, as a dropped folder is walked and as adptool walks.
export function chosenFolder(files) {
  const steps = (item) => item.path.split('/');
  const byName = (a, b) => {
    const [left, right] = [steps(a), steps(b)];
    for (let at = 0; at < Math.min(left.length, right.length); ++at)
      if (left[at] !== right[at]) return left[at] < right[at] ? -1 : 1;
    return left.length - right.length;
  };
  return files.map((file) => ({ file, path: file.webkitRelativePath || file.name, walked: true })).sort(byName);
}

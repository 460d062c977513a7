// The page's one way to find an element: the first that `selector` names
// within `root`.
export const $ = (selector, root = document) => root.querySelector(selector);

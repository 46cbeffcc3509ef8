export type Tree = { [k: string]: string | Tree };

/**
 * Joins the files of one language into one catalogue. Pages keep their texts in
 * files of their own beside the common one; a key given in two files is
 * reported, never silently replaced (the first file wins).
 */
export function joinCatalogues(trees: Tree[], duplicates: string[] = []): Tree {
  const out: Tree = {};
  const put = (into: Tree, from: Tree, prefix: string) => {
    for (const [k, v] of Object.entries(from)) {
      const have = into[k];
      if (have === undefined) {
        into[k] = typeof v === "string" ? v : put({}, v, `${prefix}${k}.`);
      } else if (typeof have !== "string" && typeof v !== "string") {
        put(have, v, `${prefix}${k}.`);
      } else {
        duplicates.push(prefix + k);
      }
    }
    return into;
  };
  for (const t of trees) put(out, t, "");
  return out;
}

// Blocks of a document as views; inline text knows bold, code and in-app links.
import type { ReactNode } from "react";
import { Link } from "../../router/hooks";
import type { Block } from "./parse";

const INLINE = /\*\*(.+?)\*\*|`([^`]+)`|\[([^\]]+)\]\(([^)]*)\)/g;

export function InlineText({ text }: { text: string }): ReactNode {
  const out: ReactNode[] = [];
  let last = 0;
  for (const m of text.matchAll(INLINE)) {
    const at = m.index ?? 0;
    if (at > last) out.push(text.slice(last, at));
    const key = out.length;
    if (m[1] !== undefined) out.push(<strong key={key}>{m[1]}</strong>);
    else if (m[2] !== undefined) out.push(<code key={key}>{m[2]}</code>);
    else if (m[4].startsWith("#/"))
      out.push(
        <Link key={key} to={m[4].slice(1)} className="oe-doc__link">
          {m[3]}
        </Link>,
      );
    // Documents never open outside pages: other targets keep only their label.
    else out.push(m[3]);
    last = at + m[0].length;
  }
  if (last < text.length) out.push(text.slice(last));
  return <>{out}</>;
}

export type ZoomHandler = (url: string, alt: string) => void;

export function renderBlock(block: Block, index: number, shots?: Record<string, string>, onZoom?: ZoomHandler): ReactNode {
  switch (block.type) {
    case "h1":
      return null;
    case "h2":
      return (
        <h2 key={index} id={block.slug} className="oe-doc__h2">
          <InlineText text={block.text} />
        </h2>
      );
    case "h3":
      return (
        <h3 key={index} id={block.slug} className="oe-doc__h3">
          <InlineText text={block.text} />
        </h3>
      );
    case "p":
      return (
        <p key={index} className="oe-doc__p">
          <InlineText text={block.text} />
        </p>
      );
    case "note":
      return (
        <p key={index} className="oe-doc__note">
          <InlineText text={block.text} />
        </p>
      );
    case "ul":
    case "ol": {
      const items = block.items.map((item, i) => (
        <li key={i}>
          <InlineText text={item} />
        </li>
      ));
      return block.type === "ul" ? (
        <ul key={index} className="oe-doc__list">
          {items}
        </ul>
      ) : (
        <ol key={index} className="oe-doc__list">
          {items}
        </ol>
      );
    }
    case "table":
      return (
        <div key={index} className="oe-doc__tablewrap">
          <table className="oe-doc__table">
            <thead>
              <tr>
                {block.head.map((c, i) => (
                  <th key={i}>
                    <InlineText text={c} />
                  </th>
                ))}
              </tr>
            </thead>
            <tbody>
              {block.rows.map((row, r) => (
                <tr key={r}>
                  {row.map((c, i) => (
                    <td key={i}>
                      <InlineText text={c} />
                    </td>
                  ))}
                </tr>
              ))}
            </tbody>
          </table>
        </div>
      );
    case "img": {
      const url = shots?.[block.name];
      if (!url) return null;
      const image = <img className="oe-doc__img" src={url} alt={block.alt} loading="lazy" />;
      return (
        <figure key={index} className="oe-doc__figure">
          {onZoom ? (
            <button type="button" className="oe-doc__zoom" aria-label={block.alt} onClick={() => onZoom(url, block.alt)}>
              {image}
            </button>
          ) : (
            image
          )}
          {block.alt ? <figcaption className="oe-doc__caption">{block.alt}</figcaption> : null}
        </figure>
      );
    }
  }
}

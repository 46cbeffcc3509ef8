// Turns an X window dump (what Xvfb writes with -fbdir) into a PNG, so the
// test needs no image tools.
import { deflateSync } from "node:zlib";

const CRC_TABLE = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});

function crc32(buf) {
  let c = 0xffffffff;
  for (const b of buf) c = CRC_TABLE[(c ^ b) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}

export function xwdToPng(buf) {
  const u32 = (i) => buf.readUInt32BE(i * 4);
  const headerSize = u32(0);
  const width = u32(4);
  const height = u32(5);
  const byteOrder = u32(7);
  const bitsPerPixel = u32(11);
  const bytesPerLine = u32(12);
  const masks = [u32(14), u32(15), u32(16)];
  const ncolors = u32(19);
  if (bitsPerPixel !== 32) throw new Error(`unsupported dump: ${bitsPerPixel} bits per pixel`);
  const shift = (m) => (m ? 31 - Math.clz32(m & -m) : 0);
  const shifts = masks.map(shift);
  const data = headerSize + ncolors * 12;
  const raw = Buffer.alloc((width * 3 + 1) * height);
  for (let y = 0; y < height; y++) {
    raw[y * (width * 3 + 1)] = 0;
    for (let x = 0; x < width; x++) {
      const at = data + y * bytesPerLine + x * 4;
      const px = byteOrder === 0 ? buf.readUInt32LE(at) : buf.readUInt32BE(at);
      const o = y * (width * 3 + 1) + 1 + x * 3;
      for (let c = 0; c < 3; c++) raw[o + c] = ((px & masks[c]) >>> shifts[c]) & 0xff;
    }
  }
  const chunk = (type, body) => {
    const len = Buffer.alloc(4);
    len.writeUInt32BE(body.length);
    const tb = Buffer.concat([Buffer.from(type, "ascii"), body]);
    const crc = Buffer.alloc(4);
    crc.writeUInt32BE(crc32(tb) >>> 0);
    return Buffer.concat([len, tb, crc]);
  };
  const ihdr = Buffer.alloc(13);
  ihdr.writeUInt32BE(width, 0);
  ihdr.writeUInt32BE(height, 4);
  ihdr[8] = 8; // bit depth
  ihdr[9] = 2; // RGB
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk("IHDR", ihdr),
    chunk("IDAT", deflateSync(raw)),
    chunk("IEND", Buffer.alloc(0)),
  ]);
}

// What the screen shows: the box of everything that is not the black root
// window, how many colours it has (more than two once the page is drawn) and
// its mean brightness.
export function look(buf) {
  const u32 = (i) => buf.readUInt32BE(i * 4);
  const [headerSize, width, height, bytesPerLine, ncolors] = [u32(0), u32(4), u32(5), u32(12), u32(19)];
  const data = headerSize + ncolors * 12;
  let [x0, y0, x1, y1] = [width, height, -1, -1];
  const colours = new Set();
  let light = 0;
  let lit = 0;
  for (let y = 0; y < height; y += 1) {
    for (let x = 0; x < width; x += 1) {
      const px = buf.readUInt32LE(data + y * bytesPerLine + x * 4) & 0xffffff;
      if (px === 0) continue;
      if (colours.size < 16) colours.add(px);
      light += ((px >> 16) & 0xff) + ((px >> 8) & 0xff) + (px & 0xff);
      lit += 1;
      x0 = Math.min(x0, x);
      y0 = Math.min(y0, y);
      x1 = Math.max(x1, x);
      y1 = Math.max(y1, y);
    }
  }
  if (x1 < 0) return null;
  return { x: x0, y: y0, width: x1 - x0 + 1, height: y1 - y0 + 1, colours: colours.size, light: light / lit / 3 };
}

// The RGBA pixels of a box ({ x, y, width, height }) of the dump.
export function xwdPixels(buf, box) {
  const u32 = (i) => buf.readUInt32BE(i * 4);
  const [headerSize, bytesPerLine, ncolors] = [u32(0), u32(12), u32(19)];
  const data = headerSize + ncolors * 12;
  const [x0, y0, width, height] = [box.x, box.y, box.width, box.height].map(Math.round);
  const out = new Uint8ClampedArray(width * height * 4);
  for (let y = 0; y < height; y += 1) {
    for (let x = 0; x < width; x += 1) {
      const px = buf.readUInt32LE(data + (y0 + y) * bytesPerLine + (x0 + x) * 4);
      out.set([(px >> 16) & 0xff, (px >> 8) & 0xff, px & 0xff, 255], (y * width + x) * 4);
    }
  }
  return { data: out, width, height };
}

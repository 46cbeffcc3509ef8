// Bundles the venue client for the engine: the seven venues from the client
// library's ES sources, lowered to ES2020, with the node-only modules (the
// library reaches them only on paths this host never takes) as empty stubs.
// Usage: node build.mjs OUT_JS
import { fileURLToPath } from 'node:url';
import path from 'node:path';
import * as esbuild from 'esbuild';

const here = path.dirname(fileURLToPath(import.meta.url));
const src = path.join(here, 'node_modules', 'ccxt', 'js', 'src');
const nodeOnly = /^(undici|ws|protobufjs(\/.*)?|node:.*|crypto|http|https|zlib|net|tls|fs|path|url|os)$/;
const plugin = {
    name: 'venue',
    setup(b) {
        b.onResolve({ filter: /^ccxt-src\// }, (a) => ({ path: path.join(src, a.path.slice(9)) }));
        b.onResolve({ filter: nodeOnly }, (a) => ({ path: a.path, namespace: 'stub' }));
        b.onLoad({ filter: /.*/, namespace: 'stub' }, () => ({ contents: 'module.exports = {};', loader: 'js' }));
    },
};
await esbuild.build({
    entryPoints: [path.join(here, 'entry.mjs')],
    bundle: true,
    minify: true,
    platform: 'browser',
    target: 'es2020',
    format: 'iife',
    legalComments: 'none',
    outfile: process.argv[2],
    plugins: [plugin],
    logLevel: 'error',
});

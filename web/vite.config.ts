import { defineConfig, type Plugin } from "vitest/config";
import react from "@vitejs/plugin-react";

// The shell serves index.html with a script-src made of 'self' plus the hash of
// each script it knows about, and it hashes exactly one inline script: the
// pre-paint theme script. Fail the build if the document drifts from that shape.
function indexShape(): Plugin {
  return {
    name: "oe-index-shape",
    apply: "build",
    enforce: "post",
    generateBundle(_options, bundle) {
      const doc = bundle["index.html"];
      if (!doc || doc.type !== "asset") this.error("index.html missing from the bundle");
      const html = String(doc.source);
      const scripts = [...html.matchAll(/<script\b([^>]*)>([\s\S]*?)<\/script>/g)];
      const inline = scripts.filter((m) => !/\bsrc=/.test(m[1]));
      const modules = scripts.filter((m) => /\btype="module"/.test(m[1]) && /\bsrc="\/assets\/index-[^"]+\.js"/.test(m[1]));
      const styles = html.match(/<link\b[^>]*rel="stylesheet"[^>]*href="\/assets\/index-[^"]+\.css"/g) ?? [];
      if (inline.length !== 1) this.error(`index.html must hold exactly one inline script, found ${inline.length}`);
      if (modules.length !== 1 || scripts.length !== 2) this.error("index.html must load exactly one main module script");
      if (styles.length !== 1) this.error("index.html must link exactly one main style sheet");
      if (/http-equiv=["']?content-security-policy/i.test(html)) this.error("the policy comes from the shell, not a meta tag");
    },
  };
}

// "locales/de.json" and "locales/de/*.json" go to the chunk "locale-de".
function languageChunk(id: string): string | null {
  const m = /[\\/]i18n[\\/]locales[\\/]([A-Za-z-]+)(?:[\\/][^\\/]+)?\.json$/.exec(id);
  return m && m[1] !== "en" ? `locale-${m[1]}` : null;
}

export default defineConfig({
  plugins: [react(), indexShape()],
  base: "/",
  server: { host: "127.0.0.1", port: 1420, strictPort: true },
  build: {
    outDir: "dist",
    emptyOutDir: true,
    assetsDir: "assets",
    sourcemap: false,
    rolldownOptions: {
      output: {
        // Each language but English (part of the page) is one script fetched
        // when the language is first used; a script per catalogue file would
        // make the policy's list of script hashes too long for its header.
        codeSplitting: { groups: [{ name: languageChunk }] },
      },
    },
  },
  test: {
    environment: "jsdom",
    include: ["tests/**/*.test.{ts,tsx}"],
    restoreMocks: true,
    // Waits end when what they wait for happens; these limits are only the
    // safety net for a hang, well above the harness's 120 s wait limit so a
    // wait that runs out fails with its own message. On a loaded machine (a
    // parallel native build) a test or a file's first module load takes what
    // it takes.
    testTimeout: 300_000,
    hookTimeout: 180_000,
    // Half the cores: the page suite shares the machine with native builds
    // and tests, and workers beyond the free cores only stretch every test.
    maxWorkers: "50%",
  },
});

// Sign-in through the loopback test shell against the fake product web
// service: the real back end with its service base pointed at the fake.
//   node membership.e2e.mjs <vorlo-bot> <vorlo_fake_service>
import { check, firstLine, start, tempDir, withTimeout } from "./lib.mjs";

const [exe, fakeExe] = process.argv.slice(2);
const home = tempDir("vorlo-e2e-member-");
const fake = start(fakeExe, ["--account", "ann@example.com:s3cret:Ann"], {}, { stdio: ["pipe", "pipe", "pipe"] });
let app;
let failed = false;
try {
  const base = await firstLine(fake.child, 30_000);
  check(/^http:\/\/127\.0\.0\.1:\d+$/.test(base), `unexpected fake base: ${base}`);
  // No Secret Service for this run: the session is kept in memory only and
  // no keychain of the machine is touched.
  app = start(exe, ["--test-shell", "0"], {
    XDG_DATA_HOME: home.dir,
    OVALD_FENU_API_BASE: `${base}/`,
    DBUS_SESSION_BUS_ADDRESS: "unix:path=/nonexistent/vorlo-e2e-bus",
  });
  const url = new URL(await firstLine(app.child, 60_000));
  const token = url.searchParams.get("token");
  const invoke = async (cmd, args = {}) => {
    const r = await fetch(`${url.origin}/invoke`, {
      method: "POST",
      headers: { "x-vorlo-token": token, "content-type": "application/json" },
      body: JSON.stringify({ cmd, args }),
    });
    return r.json();
  };
  const signedOut = JSON.stringify({ authenticated: false, admin: false });

  let r = await invoke("membership_status");
  check(r.ok && JSON.stringify(r.value) === signedOut, `status before sign-in: ${JSON.stringify(r)}`);
  r = await invoke("membership_restore");
  check(r.ok && JSON.stringify(r.value) === signedOut, `restore without an entry: ${JSON.stringify(r)}`);

  r = await invoke("membership_login", { email: "ann@example.com", password: "wrong" });
  check(!r.ok && r.error === "serverRejected|Invalid email or password", `wrong password: ${JSON.stringify(r)}`);

  r = await invoke("membership_login", { email: "ann@example.com", password: "s3cret" });
  const signedIn = JSON.stringify({ authenticated: true, email: "ann@example.com", displayName: "Ann", admin: false });
  check(r.ok && JSON.stringify(r.value) === signedIn, `sign-in: ${JSON.stringify(r)}`);
  r = await invoke("membership_status");
  check(r.ok && JSON.stringify(r.value) === signedIn, `status after sign-in: ${JSON.stringify(r)}`);
  r = await invoke("membership_restore");
  check(r.ok && JSON.stringify(r.value) === signedIn, `restore while signed in: ${JSON.stringify(r)}`);

  r = await invoke("membership_logout");
  check(r.ok && JSON.stringify(r.value) === signedOut, `sign-out: ${JSON.stringify(r)}`);
  r = await invoke("membership_restore");
  check(r.ok && JSON.stringify(r.value) === signedOut, `restore after sign-out: ${JSON.stringify(r)}`);

  await invoke("app_quit").catch(() => null);
  const code = await withTimeout(app.exited, 30_000, "exit after app_quit");
  check(code === 0, `exit code ${code}; stderr: ${app.stderr()}`);
  console.log("membership: sign-in, status, restore and sign-out answered through the test shell");
} catch (e) {
  failed = true;
  console.error(e.message ?? e);
  if (app) console.error(app.stderr());
} finally {
  if (app && app.child.exitCode === null) app.child.kill("SIGKILL");
  fake.child.stdin?.end();
  if (fake.child.exitCode === null) fake.child.kill("SIGTERM");
  home.remove();
}
process.exit(failed ? 1 : 0);

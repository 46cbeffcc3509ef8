// Installs the offered update the way the app does and is replaced by the
// new program: argv = feed URL, key, installed folder, program, marker file.
#include <cstdio>
#include <string>

#include "app/update/feed_updater.h"
#include "app/update/update.h"
#include "platform/events.h"
#include "platform/http.h"

using namespace vorlo;
using namespace vorlo::app::update;

int main(int argc, char** argv) {
    // Six counts the program name and its five arguments. The marker path is not read here: the
    // installed script writes to its own fifth argument, so the test depends on the restart
    // passing the arguments on.
    if (argc != 6) return 2;
    http::Client client;
    auto updater = FeedUpdater::make(FeedOptions{.feed_url = argv[1],
                                                 .public_key = argv[2],
                                                 .current_version = "1.0.0",
                                                 .install_root = argv[3],
                                                 .program = argv[4]},
                                     client);
    if (!updater) {
        std::fprintf(stderr, "%s\n", updater.error().c_str());
        return 3;
    }
    RecordingEvents events;
    // Backup and waiting succeed at once, so the outcome rests on the updater.
    Env env{.current_version = "1.0.0",
            .identifier = "app.vorlo.bot",
            .updater = [&]() -> Result<Updater*> { return updater->get(); },
            .backup = [](const std::string&, const std::string&) -> Status { return {}; },
            .events = &events,
            .wait_idle = [](int64_t) { return true; },
            .clear_closing = [] {}};
    // Success replaces this process, so the lines below run only when that did not happen, and 4
    // is returned whatever the status says.
    auto st = install(env, "UPDATE");
    std::fprintf(stderr, "%s\n", st ? "returned" : st.error().c_str());
    return 4;
}

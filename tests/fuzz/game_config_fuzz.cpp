// The game configuration document, read as start-up reads it.
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "config/game_config_loader.h"
#include "config/multi_lang.h"
#include "fuzz/fuzz_toolkit.h"

namespace {

// Filled once by LLVMFuzzerInitialize and then shared by all inputs. It is not freed, so it stays
// valid until the process ends.
MultiLang* language = nullptr;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    test::StartToolkitForFuzzing();
    // Placeholders of the window texts find these.
    const std::string document =
        "<language default=\"en\" font=\"Sans 9\" color=\"#102030\"><lang code=\"en\">"
        "<msg id=\"S_TITLE\">Title</msg><msg id=\"S_FONT\">Monospace 7</msg>"
        "<msg id=\"S_COLOR\">RGB(1,2,3)</msg><msg id=\"\">empty</msg></lang></language>";
    language = new MultiLang();
    MultiLangLoader::LoadBytes(std::vector<char>(document.begin(), document.end()), *language,
                               "en_US");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<char> bytes(data, data + size);
    GameConfig config;
    try {
        // A malformed document is an expected outcome and arrives as std::runtime_error; an
        // exception of another type escapes and ends the run.
        GameConfigLoader(wxString(), config).LoadBytes(bytes, *language);
    } catch (const std::runtime_error&) {
    }
    // These also run after a failed load, so whatever config held at the throw is exercised too.
    // The results are dropped.
    config.UncompressTargets("/tmp/fuzz-downloads");
    config.ExecuteTargets("/tmp/fuzz-downloads");
    config.GetWindow().FindCtrl("resumer_name");
    return 0;
}

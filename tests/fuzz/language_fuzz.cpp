// The interface-language document, then placeholder substitution with it.
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <vector>

#include "config/multi_lang.h"
#include "fuzz/fuzz_toolkit.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    test::StartToolkitForFuzzing();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<char> bytes(data, data + size);
    MultiLang language;
    try {
        MultiLangLoader::LoadBytes(bytes, language, "en_US");
    } catch (const std::runtime_error&) {
    }
    // The same bytes as a text full of placeholders.
    const wxString text = wxString::FromUTF8(reinterpret_cast<const char*>(data), size);
    language.Substitute(text);
    language.GetText(text);
    return 0;
}

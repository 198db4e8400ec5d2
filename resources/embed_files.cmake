# Writes OUTPUT, a C++ source holding every file of FILES (names separated by
# "|", relative to INPUT_DIR) as a byte array, looked up by EmbeddedFile(name).
string(REPLACE "|" ";" files "${FILES}")
set(arrays "")
set(rows "")
set(index 0)
string(REPEAT "[0-9a-f]" 32 line_digits)
foreach(name IN LISTS files)
    file(READ "${INPUT_DIR}/${name}" hex HEX)
    string(LENGTH "${hex}" digits)
    math(EXPR size "${digits} / 2")
    # Lines of 16 bytes, so compilers and editors cope with the result.
    string(REGEX REPLACE "(${line_digits})" "\\1\n    " bytes "${hex}")
    string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${bytes}")
    string(APPEND arrays "alignas(16) const unsigned char file${index}[${size}] = {\n    ${bytes}\n};\n")
    string(APPEND rows "    {\"${name}\", file${index}, ${size}},\n")
    math(EXPR index "${index} + 1")
endforeach()

set(content "// Generated from the files in resources/images; do not edit.
#include \"resources/embedded_files.h\"

#include <cstddef>

namespace {

${arrays}
struct Entry {
    std::string_view name;
    const unsigned char* data;
    std::size_t size;
};

const Entry entries[] = {
${rows}};

}  // namespace

std::span<const unsigned char> EmbeddedFile(std::string_view name) {
    for (const Entry& entry : entries) {
        if (entry.name == name) {
            return {entry.data, entry.size};
        }
    }
    return {};
}
")
file(WRITE "${OUTPUT}.tmp" "${content}")
# Only touch the output when it changed, so dependants are not rebuilt for nothing.
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")

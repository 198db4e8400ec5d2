// The downloader's interface texts in its nine languages.
#pragma once

#include <string>
#include <vector>

struct InterfaceText {
    const char* key;
    const char* text;
};

struct InterfaceLanguage {
    const char* code;
    std::vector<InterfaceText> texts;  // every key but S_TITLE, in one order
};

// en, pt, es, pl, fr, de, tr, it, ko: the languages the downloader chooses from.
const std::vector<InterfaceLanguage>& InterfaceLanguages();

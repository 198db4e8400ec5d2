/*
 * Runs the init command inside the test process and examines the two files it leaves, a CMake
 * settings file and a PEM private key. Parse turns arguments into options or throws, RunInit
 * writes the files, and ReadSettings gives the settings back as a map. The key pair is tried end
 * to end: ReportCipher encrypts with the public half from the settings, and OpenSSL decrypts with
 * the private half. Further tests compare separate runs and check that existing files are kept.
 */
#include "tools/pack/init_command.h"

#include <gtest/gtest.h>
#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <sys/stat.h>

#include <algorithm>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/base64.h"
#include "platform/report_cipher.h"
#include "tests/support/sandbox.h"

namespace {

// The list starts with the game's name and has no program name before it, unlike the argv of main.
InitOptions Parse(std::vector<const char*> arguments) {
    return ParseInitCommandLine(static_cast<int>(arguments.size()), arguments.data());
}

// NAME -> value of every set(NAME "value" CACHE ...) line.
std::map<std::string, std::string> ReadSettings(const std::string& path) {
    std::map<std::string, std::string> settings;
    const std::string text = test::Sandbox::ReadFile(path);
    size_t at = 0;
    // The search includes the newline before set(, so only a set( at the start of a line counts,
    // and at + 5 is where the name begins.
    while ((at = text.find("\nset(", at)) != std::string::npos) {
        const size_t name = at + 5;
        const size_t quote = text.find(" \"", name);
        const size_t end = text.find("\" CACHE", quote);
        if (quote == std::string::npos || end == std::string::npos) {
            break;
        }
        // With the newline of set(A "b" CACHE at position 0, name is 5, quote is 6 and end is 9.
        // The name is then 1 character from 5, and the value is 9 - 6 - 2 = 1 character from 8.
        settings[text.substr(name, quote - name)] = text.substr(quote + 2, end - quote - 2);
        at = end;
    }
    return settings;
}

// Where RunInit's next steps go.
struct Output {
    // A temporary Output lives until the end of the statement that makes it, so the file stays
    // open for the whole of RunInit. A file from tmpfile disappears when it is closed.
    Output() : file(std::tmpfile()) {}
    ~Output() { std::fclose(file); }
    std::FILE* file;
};

// Returns the permission bits, or -1 when the path cannot be examined. The tests also use the -1
// to show that a file was not made.
int Mode(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 ? static_cast<int>(info.st_mode & 07777) : -1;
}

struct KeyDeleter {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct ContextDeleter {
    void operator()(EVP_PKEY_CTX* context) const { EVP_PKEY_CTX_free(context); }
};

// The BIO reads pem's own memory without copying it, so the text must stay alive until parsing is
// done. A text that is not a readable key gives a null pointer, which the caller has to check.
std::unique_ptr<EVP_PKEY, KeyDeleter> ReadPrivateKey(const std::string& pem) {
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(pem.data(), int(pem.size())),
                                                  BIO_free);
    return std::unique_ptr<EVP_PKEY, KeyDeleter>(
        PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr));
}

TEST(PackInit, WritesPrivateSettingsWithAFreshKeyPairThatTheProgramEncryptsFor) {
    test::Sandbox sandbox;
    // The base URL ends in a slash on purpose: the addresses checked below must not contain a
    // doubled one.
    RunInit(Parse({"mygame", "--display-name", "My Game", "--base-url",
                   "https://cdn.example.com/mygame/v1/", "--out", sandbox.Path().c_str()}),
            Output().file);
    const std::string settingsPath = sandbox.Join("mygame.settings.cmake");
    const std::string keyPath = sandbox.Join("mygame-report-key.pem");
    EXPECT_EQ(Mode(settingsPath), 0600);
    EXPECT_EQ(Mode(keyPath), 0600);

    // Not const, because operator[] adds missing names. A setting that was not written therefore
    // reads as "" and fails its comparison.
    auto settings = ReadSettings(settingsPath);
    EXPECT_EQ(settings["TIDEWELL_PROGRAM_NAME"], "mygame");
    EXPECT_EQ(settings["TIDEWELL_DISPLAY_NAME"], "My Game");
    EXPECT_EQ(settings["TIDEWELL_GAME_CONFIG_URL"], "https://cdn.example.com/mygame/v1/game.xml");
    EXPECT_EQ(settings["TIDEWELL_LANGUAGE_URL"], "https://cdn.example.com/mygame/v1/language.xml");
    EXPECT_EQ(settings["TIDEWELL_KEY_TEXT"].size(), 32u);
    EXPECT_EQ(settings["TIDEWELL_REPORT_IV"].size(), 16u);
    const long multiplier = std::stol(settings["TIDEWELL_NONCE_MULTIPLIER"]);
    EXPECT_GT(multiplier, 0);
    // The multiplier times 1000 has to stay below the largest signed 32-bit number, so 2147483 is
    // the highest value that passes.
    EXPECT_LT(multiplier * 1000, 2147483647L);
    EXPECT_GT(std::stol(settings["TIDEWELL_NONCE_MODULUS"]), 0);

    const auto key = ReadPrivateKey(test::Sandbox::ReadFile(keyPath));
    ASSERT_TRUE(key);
    EXPECT_EQ(EVP_PKEY_get_bits(key.get()), 2048);

    // The blob imports into the program's cipher; what it encrypts, the
    // private key decrypts.
    std::vector<unsigned char> blob;
    ASSERT_TRUE(FromBase64(settings["TIDEWELL_SERVICE_PUBLIC_KEY"], blob));
    // A CryptoAPI public key blob has 20 bytes of headers, followed by the modulus, which is 2048
    // / 8 = 256 bytes.
    EXPECT_EQ(blob.size(), 20u + 256u);
    auto cipher = ReportCipher::Open();
    ASSERT_TRUE(cipher);
    ASSERT_TRUE(cipher->ImportPublicKey(blob.data(), blob.size()));
    const std::string message = "the report master key";
    std::vector<unsigned char> block;
    ASSERT_TRUE(cipher->EncryptWithPublicKey(reinterpret_cast<const unsigned char*>(message.data()),
                                             message.size(), block));
    std::reverse(block.begin(), block.end());  // CryptoAPI's order: least significant first
    std::unique_ptr<EVP_PKEY_CTX, ContextDeleter> context(EVP_PKEY_CTX_new(key.get(), nullptr));
    ASSERT_EQ(EVP_PKEY_decrypt_init(context.get()), 1);
    ASSERT_EQ(EVP_PKEY_CTX_set_rsa_padding(context.get(), RSA_PKCS1_PADDING), 1);
    // Decrypted data is never longer than the 256-byte modulus. length goes in as the room
    // available and comes back as 21, the message without its padding.
    std::vector<unsigned char> plain(256);
    size_t length = plain.size();
    ASSERT_EQ(EVP_PKEY_decrypt(context.get(), plain.data(), &length, block.data(), block.size()),
              1);
    EXPECT_EQ(std::string(plain.begin(), plain.begin() + long(length)), message);
}

TEST(PackInit, EachRunMakesNewKeysAndNeverReplacesAFile) {
    test::Sandbox sandbox;
    const std::string first = sandbox.Join("a");
    const std::string second = sandbox.Join("b");
    for (const std::string& folder : {first, second}) {
        ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
        // Both runs use the same name and differ only in the folder, so different values can come
        // only from fresh generation.
        RunInit(Parse({"game", "--out", folder.c_str()}), Output().file);
    }
    auto one = ReadSettings(first + "/game.settings.cmake");
    auto two = ReadSettings(second + "/game.settings.cmake");
    for (const char* name :
         {"TIDEWELL_SERVICE_PUBLIC_KEY", "TIDEWELL_KEY_TEXT", "TIDEWELL_REPORT_IV"}) {
        EXPECT_NE(one[name], two[name]) << name;
    }
    // Without a base URL the documents' locations are placeholders the build warns about.
    EXPECT_NE(one["TIDEWELL_GAME_CONFIG_URL"].find("example.invalid"), std::string::npos);
    // Without --display-name the name shown is made from the program name, with its first letter
    // raised.
    EXPECT_EQ(one["TIDEWELL_DISPLAY_NAME"], "Game");

    const std::string before = test::Sandbox::ReadFile(first + "/game-report-key.pem");
    EXPECT_THROW(RunInit(Parse({"game", "--out", first.c_str()}), Output().file),
                 std::runtime_error);
    EXPECT_EQ(test::Sandbox::ReadFile(first + "/game-report-key.pem"), before);
    // Only the settings file there: the key is not made beside it either.
    ASSERT_EQ(unlink((second + "/game-report-key.pem").c_str()), 0);
    EXPECT_THROW(RunInit(Parse({"game", "--out", second.c_str()}), Output().file),
                 std::runtime_error);
    EXPECT_EQ(Mode(second + "/game-report-key.pem"), -1);
}

TEST(PackInit, RefusesNamesTheBuildWouldRefuse) {
    // A quote or a backslash in the display name would break or change the quoted string in the
    // CMake file. The other rows cover the number of names, their spelling, the URL scheme, an
    // option without its value and an unknown option.
    const std::vector<std::vector<const char*>> refused = {
        {},
        {"a", "b"},
        {"MyGame"},
        {"x"},
        {"my game"},
        {"-game"},
        {"game", "--display-name", "My \"Game\""},
        {"game", "--display-name", "back\\slash"},
        {"game", "--base-url", "ftp://cdn.example.com"},
        {"game", "--base-url"},
        {"game", "--colour", "red"},
    };
    for (const auto& arguments : refused) {
        EXPECT_THROW(Parse(arguments), std::invalid_argument)
            << (arguments.empty() ? "(none)" : arguments.back());
    }
    // The accepted counterpart: dash, digits, dot and plus are allowed once the name has begun
    // with a letter.
    EXPECT_EQ(Parse({"my-game2.0+x"}).programName, "my-game2.0+x");
}

}  // namespace

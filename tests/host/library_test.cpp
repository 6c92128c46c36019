// Loading a deliverable and its errors: each names the file and the cause,
// a library of the other build is named as such, records that are not
// what makeModule claims are refused before anything in them is called.
#include "host/core/library.h"
#include "host/reference/reference_host.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
namespace qem::host {
namespace {

TEST(Library, LoadErrorsNameTheFileAndTheCause) {
    const struct {
        std::string path;
        std::string cause;
    } cases[] = {
        {QEM_FIXTURE_DIR "/no_such_file.sep", "no such file"},
#ifdef _WIN32
        {QEM_NOT_A_LIBRARY, "is not a 32-bit Windows DLL (error 193)"},
#else
        {QEM_NOT_A_LIBRARY, "is not a library of this machine ("},
#endif
        {QEM_FIXTURE_NO_MAKE_MODULE, "lacks the export makeModule"},
        {QEM_FIXTURE_NO_MODULE, "getModuleProperties(0) answered 0"},
        {QEM_FIXTURE_DIR, "is a directory"},
    };
    for (const auto& c : cases) {
        try {
            Library::load(c.path);
            ADD_FAILURE() << c.path << " loaded";
        } catch (const LoadError& e) {
            std::string what = e.what();
            EXPECT_EQ(what.rfind(c.path + ": ", 0), 0u) << what;
            EXPECT_NE(what.find(c.cause), std::string::npos) << what;
            EXPECT_EQ(what.find('\n'), std::string::npos) << what;
        }
    }
}

// A library of the other build is named for what it is, not with the
// loader's words ("invalid ELF header", "Bad EXE format for %1"), and the
// error says which build loads it. The headers alone are enough.
TEST(Library, ALibraryOfTheOtherBuildIsNamedAsSuch) {
    std::string windows(88, '\0'); // DOS header, then a PE header for i386 with no sections
    windows[0] = 'M', windows[1] = 'Z', windows[0x3C] = 64;
    windows.replace(64, 6, std::string("PE\0\0\x4C\x01", 6));
    std::string windows64 = windows;
    windows64[68] = '\x64', windows64[69] = '\x86';
    std::string elf(52, '\0'); // a 32-bit ELF header with no segments
    elf.replace(0, 6, "\x7F" "ELF\x01\x01");
    const struct {
        const char* name;
        const std::string& bytes;
        const char* cause;
        LoadError::OtherBuild other;
    } cases[] = {
#ifdef _WIN32
        {"elf.sep", elf, "is a library of the native build (ELF), not a 32-bit Windows DLL", LoadError::OtherBuild::Native},
        {"x64.sep", windows64, "is a Windows DLL for machine 0x8664 (64-bit x64), not a 32-bit one",
         LoadError::OtherBuild::None},
#else
        {"win32.sep", windows, "is a 32-bit Windows DLL, which the native qemhost cannot load",
         LoadError::OtherBuild::Windows},
        {"x64.sep", windows64, "is a Windows DLL, which the native qemhost cannot load", LoadError::OtherBuild::None},
#endif
    };
    for (const auto& c : cases) {
        const std::string path = std::string(QEM_FIXTURE_DIR) + "/" + c.name;
        std::ofstream(path, std::ios::binary) << c.bytes;
        try {
            Library::load(path);
            ADD_FAILURE() << c.name << " loaded";
        } catch (const LoadError& e) {
            EXPECT_EQ(e.cause(), c.cause) << c.name;
            EXPECT_EQ(e.otherBuild(), c.other) << c.name;
        }
    }
}

// A file cut short would fault inside the loader (SIGBUS natively); its
// own headers show it, so it is refused before the loader sees it.
TEST(Library, AFileCutShortIsRefusedBeforeTheLoaderMapsIt) {
    std::ifstream in(QEM_PROBE, std::ios::binary);
    const std::string whole((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GT(whole.size(), 4096u);
    for (std::size_t keep : {std::size_t{40}, std::size_t{600}, whole.size() / 2, whole.size() * 3 / 4}) {
        const std::string path = std::string(QEM_FIXTURE_DIR) + "/cut_" + std::to_string(keep) + ".sep";
        std::ofstream(path, std::ios::binary) << whole.substr(0, keep);
        try {
            Library::load(path);
            ADD_FAILURE() << keep << " bytes loaded";
        } catch (const LoadError& e) {
            EXPECT_NE(e.cause().find("is cut short: "), std::string::npos) << e.what();
            EXPECT_NE(e.cause().find("the file has " + std::to_string(keep) + " bytes"), std::string::npos) << e.what();
        }
    }
}

// Records that are not what makeModule claims: refused before anything in
// them is called.
TEST(Library, RecordsWithAWrongMagicOrANullEntryAreRefused) {
    auto lib = Library::load(QEM_FIXTURE_BAD_RECORDS);
    Trace quiet;
    const struct {
        bool dsp;
        const char* cause;
    } cases[] = {
        {true, "makeModule(0, 1) returned a DSP record that has the magic 0x5345504D (0x5345504C expected)"},
        {false, "makeModule(0, 2) returned a panel record that has no dispatcher"},
    };
    for (const auto& c : cases) {
        ReferenceHost host(*lib, quiet);
        try {
            host.create(c.dsp, !c.dsp);
            ADD_FAILURE() << "created";
        } catch (const LoadError& e) {
            EXPECT_EQ(e.cause(), c.cause);
        }
        EXPECT_FALSE(host.hasDsp() || host.hasPanel());
    }
}

TEST(Library, MakeModuleAnsweringNullIsALoadErrorOfTheSession) {
    auto lib = Library::load(QEM_FIXTURE_NULL_MAKE_MODULE);
    EXPECT_EQ(lib->info().name, "Host Fixture");
    Trace quiet;
    ReferenceHost host(*lib, quiet);
    try {
        host.create(true, false);
        ADD_FAILURE() << "created";
    } catch (const LoadError& e) {
        EXPECT_NE(std::string(e.what()).find("makeModule(0, 1) returned null"), std::string::npos) << e.what();
    }
    EXPECT_FALSE(host.hasDsp());
}

TEST(Library, ReadsTheDescription) {
    auto lib = Library::load(QEM_PROBE);
    EXPECT_EQ(lib->info().name, "QEM Test Probe");
    EXPECT_EQ(lib->info().identifier, "QEM Test Probe");
    EXPECT_EQ(lib->info().interfaceVersion, 2230);
    EXPECT_EQ(lib->info().about.rfind("QEM Test Probe - v0.0.1\n", 0), 0u);
}

} // namespace
} // namespace qem::host

/*
 * Loads a small sample library from the directory of the test program and checks lookups by name
 * and by number, failed loads, moving and releasing. A lookup on an object that holds no library
 * is expected to give null, whether loading failed or the library was released.
 */
#include "platform/core/SharedLibrary.h"

#include "platform/core/Locations.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace platform {
namespace {

std::string SamplePath() {
    return joinPath(programDirectory(), "sharedlibrary_sample.so");
}

TEST(SharedLibrary, LooksUpByNameAndByNumber) {
    SharedLibrary lib;
    ASSERT_TRUE(lib.load(SamplePath())) << lib.errorText();
    auto answer = lib.function<int (*)()>("Answer");
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(answer(), 42);
    // Number 3 is looked up as the name "Ordinal_3", which the sample library exports.
    auto three = lib.function<int (*)()>(3);
    ASSERT_NE(three, nullptr);
    EXPECT_EQ(three(), 3);
    EXPECT_EQ(lib.symbol("Missing"), nullptr);
    EXPECT_EQ(lib.symbol(4), nullptr);
    EXPECT_EQ(SharedLibrary::NumberedName(12), "Ordinal_12");
}

TEST(SharedLibrary, FailuresSayWhy) {
    SharedLibrary lib;
    EXPECT_FALSE(lib.load(joinPath(programDirectory(), "no-such-library.so")));
    EXPECT_FALSE(lib.isLoaded());
    EXPECT_FALSE(lib.errorText().empty());
    EXPECT_EQ(lib.symbol("Answer"), nullptr);
    // A file that is no library.
    const std::string junk = joinPath(programDirectory(), "junk-library.so");
    // The unnamed stream closes here, so the text is on disk before load() reads it.
    std::ofstream(junk) << "not a library";
    EXPECT_FALSE(lib.load(junk));
    std::filesystem::remove(junk);
}

TEST(SharedLibrary, ReleaseAndMove) {
    SharedLibrary lib;
    ASSERT_TRUE(lib.load(SamplePath()));
    SharedLibrary other = std::move(lib);
    // Moving hands the library over and leaves the source empty.
    EXPECT_FALSE(lib.isLoaded());
    EXPECT_TRUE(other.isLoaded());
    EXPECT_NE(other.symbol("Answer"), nullptr);
    other.release();
    EXPECT_FALSE(other.isLoaded());
    EXPECT_EQ(other.symbol("Answer"), nullptr);
    EXPECT_EQ(SharedLibrary::Suffix(), ".so");
}

} // namespace
} // namespace platform

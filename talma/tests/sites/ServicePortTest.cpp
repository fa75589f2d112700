/*
 * Pins down how typed text becomes a port number: a known service name is looked up, otherwise the
 * leading digits count.
 */
#include "sites/ServicePort.h"

#include <gtest/gtest.h>

namespace talma {
namespace {

TEST(ServicePortTest, PortsComeFromServiceNamesOrLeadingDigits) {
    struct Case {
        const char* text;
        std::int32_t port;
    };
    // The first character must be a digit, so " 23" and "-5" give 0, while "8080x" stops at the x.
    // Too large a number is held at the highest 32-bit value.
    const Case cases[] = {
        {"telnet", 23},
        {"smtp", 25},
        {"2323", 2323},
        {"8080x", 8080},
        {"x80", 0},
        {"", 0},
        {"-5", 0},
        {" 23", 0},
        {"no-such", 0},
        {"007", 7},
        {"99999999999999", 2147483647},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PortFromText(c.text), c.port) << c.text;
    }
    EXPECT_EQ(LookUpServicePort("telnet"), 23);
    EXPECT_FALSE(LookUpServicePort("2323"));
    EXPECT_FALSE(LookUpServicePort(""));
    EXPECT_FALSE(LookUpServicePort(std::string(10000, 'a')));
}

} // namespace
} // namespace talma

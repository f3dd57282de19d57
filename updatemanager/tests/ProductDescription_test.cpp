/*
 * Checks how version strings are packed into integers, how IsOsSupported compares the OS version
 * with a product's minimum and maximum, how OS version text is parsed and overridden, and how
 * ProductDescriptionFactory fills a ProductDescription from JSON. UPDATER_OS_VERSION, set through
 * ScopedEnv, stands in for the system's OS version. Factory calls that may print are run in a
 * child process, so that the exit status and standard output can be checked.
 */
#include "resources/OsVersion.h"
#include "resources/ProductDescription.h"

#include "TestSupport.h"

#include <boost/property_tree/json_parser.hpp>
#include <gtest/gtest.h>

#include <sstream>

#include <unistd.h>

using TestSupport::Json;

using namespace Velmora::UpdateManager;
using TestSupport::ScopedEnv;

TEST(ProductDescription, StringVersionToInt)
{
    // Each of the first four parts takes 16 bits, with the first part highest: "1.2.3" becomes
    // 0x0001000200030000. A single part, an empty part, leading blanks, text that is not a number,
    // or a part above 65535 yields 0. Leading zeros and "+" are accepted.
    const struct
    {
        const char* text;
        std::uint64_t value;
    } cases[] = {
        {"1.2.3.4", 0x0001000200030004ull},
        {"1.2", 0x0001000200000000ull},
        {"1.2.3", 0x0001000200030000ull},
        {"1", 0},
        {"", 0},
        {"1.x", 0},
        {"1.2.3.4.5", 0x0001000200030004ull},
        {"1.2.3.4.x", 0x0001000200030004ull},  // parts past the fourth are not read
        {"1.70000", 0},
        {"1.65535", 0x0001FFFF00000000ull},
        {"01.002", 0x0001000200000000ull},
        {"1..2", 0},
        {"1.2.", 0},
        {"+1.2", 0x0001000200000000ull},
        {"1.-1", 0x0001FFFF00000000ull},       // negated modulo 65536
        {" 1.2", 0},
        {"10.14.6", 0x000A000E00060000ull},
    };
    // The text is printed in quotes, so the empty and leading-blank cases show up in failure
    // messages.
    for (const auto& c : cases)
        EXPECT_EQ(ProductDescription::StringVersionToInt(c.text), c.value) << '"' << c.text << '"';
}

TEST(ProductDescription, IsOsSupportedOnPlayedOs)
{
    // Missing parts of the maximum count as 65535 and missing parts of the minimum as 0. The OS
    // "10" reads as 10.0.0, which is below a minimum of 10.15, so it is not supported.
    const struct
    {
        const char* os;
        const char* min;
        const char* max;
        bool supported;
    } cases[] = {
        {"10.14.6", "10.11", "10.15", true},
        {"10.14.6", "", "10.14", true},       // 10.14.65535 >= 10.14.6
        {"10.14.6", "", "10.13", false},
        {"10.14.6", "10.15", "", false},
        {"10.14.6", "10.14.6", "10.14.6", true},
        {"10.14.6", "", "", true},
        {"10.14.6", "", "ten", false},        // an unreadable maximum admits no OS
        {"10.14.6", "ten", "", true},         // an unreadable minimum admits every OS
        {"0.0.0", "10.15", "10.13", true},    // an unknown OS is never blocked
        {"10", "10.15", "", false},           // 10.0.0
    };
    for (const auto& c : cases)
    {
        // Set for each case, so IsOsSupported reads this version instead of the system's.
        ScopedEnv os("UPDATER_OS_VERSION", std::string(c.os));
        ProductDescription description;
        description.platformMinVersion = c.min;
        description.platformMaxVersion = c.max;
        EXPECT_EQ(description.IsOsSupported(), c.supported) << c.os << " min " << c.min << " max " << c.max;
    }
}

TEST(OsVersion, ParseAndOverride)
{
    // Up to three leading numbers are read, and reading stops at the first part that is not a
    // number. "7.y.2" gives 7.0.0, and "6.1.0-18-amd64" gives a bug-fix value of 0.
    const struct
    {
        const char* text;
        unsigned major, minor, bugFix;
    } cases[] = {
        {"10.14.6", 10, 14, 6}, {"12", 12, 0, 0}, {"22.04", 22, 4, 0}, {"3.18.4.1", 3, 18, 4},
        {"6.1.0-18-amd64", 6, 1, 0}, {"", 0, 0, 0}, {"x.1", 0, 0, 0}, {"7.y.2", 7, 0, 0},
    };
    for (const auto& c : cases)
    {
        const OsVersion parsed = ParseOsVersion(c.text);
        EXPECT_EQ(parsed.major, c.major) << c.text;
        EXPECT_EQ(parsed.minor, c.minor) << c.text;
        EXPECT_EQ(parsed.bugFix, c.bugFix) << c.text;
    }
    {
        // The override is scoped to this block, so the empty value below applies afterwards.
        ScopedEnv os("UPDATER_OS_VERSION", std::string("10.14.6"));
        EXPECT_EQ(GetOsVersion().minor, 14u);
    }
    // Empty means "ask the system".
    ScopedEnv os("UPDATER_OS_VERSION", std::string(""));
    // With an empty override GetOsVersion falls back to the system query; only the major numbers
    // are compared.
    const OsVersion system = QuerySystemOsVersion();
    EXPECT_EQ(GetOsVersion().major, system.major);
}

TEST(ProductDescriptionFactory, CreateFillsEveryField)
{
    // The product page link comes from links.product_page.href, and resources_site_link is not
    // used when that link is set. The numeric size is read as a number, and unknown keys are
    // ignored.
    const auto properties = Json(R"({
        "product_sku": "vel-tool", "name": "Tool", "version": "2.1.0",
        "permalink": "http://dl.example/tool.dmg",
        "links": {"product_page": {"href": "http://www.example/tool"}},
        "resources_site_link": "http://unused",
        "platform_min_version": "10.11", "platform_max_version": "10.15",
        "platform_display_version": "OS 10.11+", "size": 123456,
        "checksum": "0123456789abcdef0123456789abcdef", "extra": "ignored"})");
    ProductDescription description;
    ProductDescriptionFactory factory;
    // The first argument is the expected sku and the second becomes localVersion.
    ASSERT_TRUE(factory.Create("vel-tool", "1.0", properties, description));
    EXPECT_EQ(description.localVersion, "1.0");
    EXPECT_EQ(description.name, "Tool");
    EXPECT_EQ(description.sku, "vel-tool");
    EXPECT_EQ(description.version, "2.1.0");
    EXPECT_EQ(description.permalink, "http://dl.example/tool.dmg");
    EXPECT_EQ(description.productPageLink, "http://www.example/tool");
    EXPECT_EQ(description.platformMinVersion, "10.11");
    EXPECT_EQ(description.platformMaxVersion, "10.15");
    EXPECT_EQ(description.platformDisplayVersion, "OS 10.11+");
    EXPECT_EQ(description.size, 123456u);
    EXPECT_EQ(description.checksum, "0123456789abcdef0123456789abcdef");
}

TEST(ProductDescriptionFactory, OptionalMembersLinksAndSize)
{
    // The four members present in every case; the optional ones are appended per case.
    const std::string required = R"("product_sku": "s", "name": "n", "version": "1.0", "permalink": "p")";
    const struct
    {
        std::string members;
        bool created;
        std::string pageLink;
        std::uint64_t size;
    } cases[] = {
        {R"("resources_site_link": "site", "size": "1234")", true, "site", 1234},
        {R"("links": {"product_page": {"href": ""}}, "resources_site_link": "site", "size": 12.5)", true, "site", 0},
        {R"("links": {"product_page": {"href": "page"}}, "size": "big")", true, "page", 0},
        {R"("links": {}, "size": 7)", false, "", 0},
        {R"("size": 7)", false, "", 0},
    };
    // The page link is href when it is not empty, otherwise resources_site_link. With neither,
    // Create fails and prints the missing node. A size as text is parsed, while 12.5 or "big"
    // leaves 0.
    for (const auto& c : cases)
    {
        ProductDescription description;
        const auto result = TestSupport::RunInChild([&] {
            const bool created = ProductDescriptionFactory().Create("s", "local", Json("{" + required + ", " + c.members + "}"), description);
            // The exit status carries the result out of the child, and _exit skips the child's
            // exit handlers.
            _exit(created ? 0 : 3);
        });
        EXPECT_EQ(result.exitStatus, c.created ? 0 : 3) << c.members;
        // The missing-member report goes to standard output, not to the logs.
        EXPECT_EQ(result.output, c.created ? "" : "No such node (resources_site_link)\n") << c.members;
        if (c.created)
        {
            // Run again here because the child's changes to description are not seen by this
            // process.
            ASSERT_TRUE(ProductDescriptionFactory().Create("s", "local", Json("{" + required + ", " + c.members + "}"), description));
            EXPECT_EQ(description.productPageLink, c.pageLink) << c.members;
            EXPECT_EQ(description.size, c.size) << c.members;
            EXPECT_TRUE(description.platformMinVersion.empty());
            EXPECT_TRUE(description.checksum.empty());
        }
    }
}

TEST(ProductDescriptionFactory, WrongSkuIsRejectedSilently)
{
    ProductDescription description;
    description.name = "before";
    // "Vel-Tool" differs from "vel-tool" only in case, and the sku comparison rejects it.
    const auto properties = Json(R"({"product_sku": "Vel-Tool", "name": "n", "version": "1", "permalink": "p",
                                     "resources_site_link": "s"})");
    const auto result = TestSupport::RunInChild([&] {
        _exit(ProductDescriptionFactory().Create("vel-tool", "1.0", properties, description) ? 0 : 3);
    });
    EXPECT_EQ(result.exitStatus, 3);
    // A rejected sku prints nothing, unlike a missing member.
    EXPECT_EQ(result.output, "");
    EXPECT_FALSE(ProductDescriptionFactory().Create("vel-tool", "1.0", properties, description));
    // Rejection leaves every field as it was: name keeps "before" and sku stays empty.
    EXPECT_EQ(description.name, "before");
    EXPECT_TRUE(description.sku.empty());
}

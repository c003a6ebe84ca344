// The resource layer: blobs compiled into this test program, found by type and id.
#include <module_resources/ModuleResources.h>

#include <gtest/gtest.h>

#include <string>

// Lookup is by exact type string and id. Id -3 is found with the same size as id 7, and a present
// but empty resource has non-null data with size 0.
TEST (ModuleResources, FindsBlobsByTypeAndId)
{
    const qv::ModuleResource hello = qv::findModuleResource ("DATA", 7);
    ASSERT_NE (hello.data, nullptr);
    EXPECT_EQ (std::string (reinterpret_cast<const char*> (hello.data), hello.size), "hello, resource");

    const qv::ModuleResource negative = qv::findModuleResource ("DATA", -3);
    ASSERT_NE (negative.data, nullptr);
    EXPECT_EQ (negative.size, hello.size);

    const qv::ModuleResource empty = qv::findModuleResource ("EMPTY_TYPE_15ch", 8);
    EXPECT_NE (empty.data, nullptr);
    EXPECT_EQ (empty.size, 0u);
}

TEST (ModuleResources, MissingResourcesAreEmpty)
{
    const char* longType = "EMPTY_TYPE_15chX";
    struct Case
    {
        const char* type;
        int id;
    };
    // The type must match whole and in case, so a prefix, an extension or lower case fail. Null
    // and empty types fail too. longType is the 15-character type plus one character, so it is not
    // found even with the same id.
    const Case cases[] = {{"DATA", 8},  {"DAT", 7}, {"DATAX", 7},  {"data", 7},
                          {nullptr, 7}, {"", 7},    {longType, 8}, {"TXT", 11000}};
    for (const Case& c : cases)
    {
        const qv::ModuleResource r = qv::findModuleResource (c.type, c.id);
        EXPECT_EQ (r.data, nullptr) << (c.type ? c.type : "(null)") << ' ' << c.id;
        EXPECT_EQ (r.size, 0u);
    }
}

/*
 * Checks how a JSON request becomes part of a URL: the value is written as one compact line, and
 * its text is then percent-encoded into the json query parameter.
 */
#include "workflows/WebApplicationRequest.h"

#include <gtest/gtest.h>

#include <string>

using ORVANE::WebApplicationRequest;

namespace
{
TEST(WebApplicationRequest, PercentEncodesAllButUnreservedCharacters)
{
    struct Case
    {
        const char* name;
        std::string text;
        std::string expected;
    };
    // Encoding works byte by byte with upper-case hex digits, so the two UTF-8 bytes of one letter
    // give two escapes, and a percent sign is itself escaped.
    const Case cases[] = {
        {"unreserved", "AZaz09-._~", "AZaz09-._~"},
        {"query syntax", "a&b=c#d?e/f+g", "a%26b%3Dc%23d%3Fe%2Ff%2Bg"},
        {"blank and line feed", "a b\n", "a%20b%0A"},
        {"JSON punctuation", "{\"k\":[1,2]}", "%7B%22k%22%3A%5B1%2C2%5D%7D"},
        {"UTF-8 bytes", "\xC3\xA4", "%C3%A4"},
        {"percent sign", "100%", "100%25"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(WebApplicationRequest::percentEncode(c.text), c.expected);
    }
}

TEST(WebApplicationRequest, WritesCompactJsonInKeyOrderEndingWithLineFeed)
{
    Json::Value request(Json::objectValue);
    request["request"] = "patchFootprint";
    request["layerName"] = "L ä";
    request["epsgCode"] = 25832;
    Json::Value footprint(Json::arrayValue);
    footprint.append(1.5);
    footprint.append(-2.0);
    request["footprintArray"] = footprint;
    // The keys come out sorted, not in the order they were set, and -2.0 keeps its decimal.
    EXPECT_EQ(WebApplicationRequest::compactJson(request),
              "{\"epsgCode\":25832,\"footprintArray\":[1.5,-2.0],\"layerName\":\"L \xC3\xA4\","
              "\"request\":\"patchFootprint\"}\n");
    // The closing line feed is part of the parameter and becomes %0A.
    EXPECT_EQ(WebApplicationRequest::requestPath("/veska", "/VeskaRequest", "{\"a\":1}\n"),
              "/veska/VeskaRequest?json=%7B%22a%22%3A1%7D%0A");
}
} // namespace

/*
 * Plays a web application for tests: it takes HTTP requests from a loopback server, records them
 * in decoded form and answers as the test has chosen. For each request, handle splits the target,
 * decodes the json parameter and the Basic credentials, stores the result and asks the current
 * rules for an answer. One mutex guards both the rules and the recorded requests, so tests can
 * change the one and read the other between requests.
 */
#include "support/WebApplicationStandIn.h"

#include <json/reader.h>
#include <json/writer.h>

#include <memory>

namespace TESTSUPPORT
{
namespace
{
// Gives -1 for a character that is no hexadecimal digit, which percentDecode relies on.
int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// Each character adds six bits, and a byte is taken off as soon as eight are there. "YTpi" gives
// "a:b": after "YT" twelve bits are held, the first eight form 'a' and four remain. Decoding stops
// at the first character outside the alphabet, which includes the '=' padding.
std::string base64Decode(const std::string& text)
{
    static const std::string ALPHABET =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    unsigned int buffer = 0;
    int bits = 0;
    for (const char c : text)
    {
        const std::size_t value = ALPHABET.find(c);
        if (value == std::string::npos)
            break;
        // Bits already written out move up and fall off the unsigned value, so the buffer needs no
        // clearing.
        buffer = (buffer << 6) | static_cast<unsigned int>(value);
        bits += 6;
        if (bits >= 8)
        {
            bits -= 8;
            out += static_cast<char>((buffer >> bits) & 0xFF);
        }
    }
    return out;
}

std::string compact(const Json::Value& value)
{
    Json::StreamWriterBuilder builder;
    // No indentation puts the JSON on one line, and emitUTF8 keeps non-ASCII characters instead of
    // writing escapes.
    builder["indentation"] = "";
    builder["emitUTF8"] = true;
    return Json::writeString(builder, value);
}
} // namespace

// Until a test calls answer, requests get a default-constructed Rule.
WebApplicationStandIn::WebApplicationStandIn()
    : m_rules([](const Request&) { return Rule(); }),
      m_server([this](const LoopbackHttpServer::Request& request) { return handle(request); })
{
}

void WebApplicationStandIn::answer(const Rule& rule)
{
    answer([rule](const Request&) { return rule; });
}

void WebApplicationStandIn::answer(Rules rules)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_rules = std::move(rules);
}

std::vector<WebApplicationStandIn::Request> WebApplicationStandIn::requests() const
{
    // The copy is made under the lock, so a caller can walk through it while more requests arrive.
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_requests;
}

std::string WebApplicationStandIn::percentDecode(const std::string& text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i)
    {
        // "%7B" becomes 7 * 16 + 11 = 123, which is '{'. An incomplete or invalid sequence such as
        // "%4" or "%zz" is copied unchanged, and '+' is not turned into a space.
        if (text[i] == '%' && i + 2 < text.size())
        {
            const int high = hexValue(text[i + 1]);
            const int low = hexValue(text[i + 2]);
            if (high >= 0 && low >= 0)
            {
                out += static_cast<char>(high * 16 + low);
                i += 2;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

LoopbackHttpServer::Response WebApplicationStandIn::handle(const LoopbackHttpServer::Request& http)
{
    Request request;
    const std::size_t question = http.target.find('?');
    request.path = http.target.substr(0, question);
    if (question != std::string::npos)
        request.rawQuery = http.target.substr(question + 1);
    std::size_t start = 0;
    // The query is split before decoding, so an encoded "%26" inside the JSON does not end the
    // parameter. If json= occurs twice, the last one counts. The last pass sets start to size + 1,
    // which ends the loop.
    while (start <= request.rawQuery.size())
    {
        std::size_t end = request.rawQuery.find('&', start);
        if (end == std::string::npos)
            end = request.rawQuery.size();
        const std::string pair = request.rawQuery.substr(start, end - start);
        if (pair.compare(0, 5, "json=") == 0)
            request.jsonText = percentDecode(pair.substr(5));
        start = end + 1;
    }
    std::string errors;
    const std::unique_ptr<Json::CharReader> reader(Json::CharReaderBuilder().newCharReader());
    // Missing or malformed JSON leaves a null value, while jsonText still holds what was sent.
    if (!reader->parse(request.jsonText.data(), request.jsonText.data() + request.jsonText.size(),
                       &request.json, &errors))
        request.json = Json::Value();
    const std::string authorization = http.header("authorization");
    if (authorization.compare(0, 6, "Basic ") == 0)
    {
        const std::string pair = base64Decode(authorization.substr(6));
        // Splits at the first colon, so a password may itself contain colons. Without a colon the
        // whole text is the user.
        const std::size_t colon = pair.find(':');
        request.user = pair.substr(0, colon);
        if (colon != std::string::npos)
            request.password = pair.substr(colon + 1);
    }

    Rule rule;
    {
        // The request is recorded before the rules run. They run under the lock, so a rules
        // function must not call answer or requests on this object, as the mutex is not recursive.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_requests.push_back(request);
        rule = m_rules(request);
    }
    LoopbackHttpServer::Response response;
    // This must stay the first header, because the plain-text answers below overwrite it through
    // front().
    response.headers.emplace_back("Content-Type", "application/json");
    Json::Value body(Json::objectValue);
    switch (rule.answer)
    {
    case Answer::SUCCESS:
        body["response"] = "success";
        response.bodyParts.push_back(compact(body));
        break;
    case Answer::FAILURE:
        body["response"] = "failure";
        body["errorMessage"] = rule.errorMessage;
        response.bodyParts.push_back(compact(body));
        break;
    case Answer::NOT_JSON:
        response.headers.front().second = "text/plain";
        response.bodyParts.push_back("Footprint patched");
        break;
    case Answer::SERVER_ERROR:
        response.status = 500;
        response.reason = "Internal Server Error";
        response.headers.front().second = "text/plain";
        response.bodyParts.push_back("internal error");
        break;
    case Answer::DEEPLY_NESTED:
        // Equal numbers of opening and closing brackets make well-formed JSON, arrays nested
        // DEEP_NESTING levels deep.
        response.bodyParts.push_back(std::string(DEEP_NESTING, '[') +
                                     std::string(DEEP_NESTING, ']'));
        break;
    }
    return response;
}
} // namespace TESTSUPPORT

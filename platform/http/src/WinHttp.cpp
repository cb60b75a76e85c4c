/*
 * Offers a synchronous, handle-based HTTP client in the shape of WinHTTP and runs it on libcurl. A
 * session leads to connections and a connection to requests; children copy their parent's
 * time-outs and share its state, so they outlive a closed parent handle. Nothing goes over the
 * network until WinHttpReceiveResponse: sending and writing only collect the body, then one
 * blocking curl exchange stores status, challenges and the whole answer for the query and read
 * calls. A request therefore has to be opened, sent, received and read in that order, which its
 * phase enforces. Results are reported through a last error kept per thread.
 */
#include "http/WinHttp.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <set>
#include <utility>
#include <vector>

namespace HTTP
{
namespace
{
// One value per thread, so a failure on one thread does not overwrite the code another thread is
// about to read through GetLastError.
thread_local DWORD t_lastError = ERROR_SUCCESS;

// Stores the code and yields false, so that a caller can record the error and leave in a single
// return statement.
bool fail(DWORD code)
{
    t_lastError = code;
    return false;
}

HINTERNET failHandle(DWORD code)
{
    t_lastError = code;
    return nullptr;
}

// Also resets the last error, so call it after the work that can still fail.
bool succeed()
{
    t_lastError = ERROR_SUCCESS;
    return true;
}

// WinHTTP's defaults: one minute to connect, half a minute without progress while sending or
// receiving.
struct Timeouts
{
    DWORD connectMs = 60000;
    DWORD sendMs = 30000;
    DWORD receiveMs = 30000;
};

// Shared with connections, and through them with requests, so perform can still read it after the
// session handle is closed.
struct SessionState
{
    bool useProxyFromEnvironment = true;
};

struct ConnectionState
{
    std::shared_ptr<const SessionState> session;
    bool secure = false;
    std::string host;
    // The value INTERNET_DEFAULT_PORT is kept as given; WinHttpOpenRequest replaces it by the port
    // that fits the request's own scheme.
    INTERNET_PORT port = 0;
};

struct Credentials
{
    // Zero means that no credentials were set, and perform then leaves curl's authentication
    // options alone.
    DWORD scheme = 0;
    std::string user;
    std::string password;
};

// Opened becomes Sending in WinHttpSendRequest, and Sending becomes Received when the exchange
// succeeds or Opened again when it fails. WinHttpSendRequest accepts any phase, so a request can
// be sent anew after an answer.
enum class RequestPhase
{
    Opened,
    Sending,
    Received
};

struct RequestState
{
    // Shared ownership keeps host and session settings alive while the request exists, even if the
    // connection handle is closed first.
    std::shared_ptr<const ConnectionState> connection;
    std::string verb;
    std::string url;
    bool secure = false;
    // Header lines in the order added; the name part is compared without case.
    std::vector<std::pair<std::string, std::string>> headers;
    Credentials server;
    Credentials proxy;

    RequestPhase phase = RequestPhase::Opened;
    std::string body;

    long status = 0;
    std::vector<std::string> serverChallenges;
    std::vector<std::string> proxyChallenges;
    std::string answer;
    // Position of the next unread byte in the answer. It never passes the answer's size, so the
    // subtractions in the query and read calls cannot wrap around.
    std::size_t readOffset = 0;
};

enum class HandleKind
{
    Session,
    Connection,
    Request
};
} // namespace

// What a HINTERNET points to. Only the member that matches the kind is filled, the other two stay
// null; lookUp checks the kind so that callers may dereference their member without a test.
struct InternetHandle
{
    HandleKind kind = HandleKind::Session;
    // A copy of the parent's values at creation: a later change on the parent reaches only handles
    // opened from it afterwards.
    Timeouts timeouts;
    std::shared_ptr<SessionState> session;
    std::shared_ptr<ConnectionState> connection;
    std::unique_ptr<RequestState> request;
};

namespace
{
// Every open handle, so that a closed or foreign pointer is refused instead of dereferenced.
std::mutex g_handlesMutex;
std::set<InternetHandle*> g_handles;

// Ownership passes from the unique_ptr to the set of open handles; from then on WinHttpCloseHandle
// is what deletes the object.
HINTERNET registerHandle(std::unique_ptr<InternetHandle> handle)
{
    std::lock_guard<std::mutex> lock(g_handlesMutex);
    HINTERNET raw = handle.release();
    g_handles.insert(raw);
    return raw;
}

// Gives the handle only if it is open and of the wanted kind. It records the error itself, so
// callers simply return false or null when they get null.
InternetHandle* lookUp(HINTERNET handle, HandleKind kind)
{
    {
        std::lock_guard<std::mutex> lock(g_handlesMutex);
        // Compares the pointer value only. The object may be read no earlier than this, because a
        // closed handle points to freed memory.
        if (!handle || g_handles.count(handle) == 0)
        {
            t_lastError = ERROR_INVALID_HANDLE;
            return nullptr;
        }
    }
    if (handle->kind != kind)
    {
        t_lastError = ERROR_WINHTTP_INCORRECT_HANDLE_TYPE;
        return nullptr;
    }
    return handle;
}

// Like lookUp but without the kind check, for options that every kind of handle carries.
InternetHandle* lookUpAny(HINTERNET handle)
{
    std::lock_guard<std::mutex> lock(g_handlesMutex);
    if (!handle || g_handles.count(handle) == 0)
    {
        t_lastError = ERROR_INVALID_HANDLE;
        return nullptr;
    }
    return handle;
}

// Runs curl's global set-up once per process. WinHttpOpen calls it, and since connections and
// requests can only descend from a session, it has run before perform creates its first curl
// handle.
void ensureCurlInitialised()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::string lowerCase(std::string text)
{
    // The lambda takes an unsigned char because std::tolower is undefined for negative values,
    // which bytes above 127 would be where char is signed.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// Only the text is lowered, so the prefix must be passed in lower case: "HTTP/1.1 200" matches
// "http/", but no text could match "HTTP/".
bool startsWithNoCase(const std::string& text, const std::string& prefix)
{
    return text.size() >= prefix.size() && lowerCase(text.substr(0, prefix.size())) == prefix;
}

std::string trimmed(const std::string& text)
{
    const auto first = text.find_first_not_of(" \t\r\n");
    // Text of nothing but white space has no first character to keep; it becomes an empty string,
    // which WinHttpAddRequestHeaders relies on to skip blank lines.
    if (first == std::string::npos)
        return std::string();
    const auto last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

DWORD schemeOfChallenge(const std::string& challenge)
{
    // The scheme is the first word: a challenge of Basic realm="x" gives "basic". Without a
    // separator the whole text is taken.
    const std::string token = lowerCase(challenge.substr(0, challenge.find_first_of(" \t,")));
    if (token == "basic")
        return WINHTTP_AUTH_SCHEME_BASIC;
    if (token == "ntlm")
        return WINHTTP_AUTH_SCHEME_NTLM;
    // A search from the back limited to position 0 is a prefix test, so a name with a version
    // behind it, such as "passport1.4", is recognised too.
    if (token.rfind("passport", 0) == 0)
        return WINHTTP_AUTH_SCHEME_PASSPORT;
    if (token == "digest")
        return WINHTTP_AUTH_SCHEME_DIGEST;
    if (token == "negotiate")
        return WINHTTP_AUTH_SCHEME_NEGOTIATE;
    // Zero adds no bit when WinHttpQueryAuthSchemes joins the schemes, so an unknown challenge is
    // passed over there.
    return 0;
}

// Expects exactly one scheme. A combination of several bits, or Passport, falls to the default;
// WinHttpSetCredentials uses that result to refuse what curl would not be able to carry out.
unsigned long curlAuthOf(DWORD scheme)
{
    switch (scheme)
    {
    case WINHTTP_AUTH_SCHEME_BASIC:
        return CURLAUTH_BASIC;
    case WINHTTP_AUTH_SCHEME_NTLM:
        return CURLAUTH_NTLM;
    case WINHTTP_AUTH_SCHEME_DIGEST:
        return CURLAUTH_DIGEST;
    case WINHTTP_AUTH_SCHEME_NEGOTIATE:
        return CURLAUTH_NEGOTIATE;
    default:
        return CURLAUTH_NONE;
    }
}

// Folds curl's finer codes into WinHTTP's coarser ones. A code without a case, such as the write
// error that collectBody provokes when memory runs out, becomes the internal error.
DWORD errorOfCurl(CURLcode code)
{
    switch (code)
    {
    case CURLE_COULDNT_CONNECT:
        return ERROR_WINHTTP_CANNOT_CONNECT;
    case CURLE_OPERATION_TIMEDOUT:
        return ERROR_WINHTTP_TIMEOUT;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
        return ERROR_WINHTTP_NAME_NOT_RESOLVED;
    case CURLE_URL_MALFORMAT:
        return ERROR_WINHTTP_INVALID_URL;
    case CURLE_UNSUPPORTED_PROTOCOL:
        return ERROR_WINHTTP_UNRECOGNIZED_SCHEME;
    case CURLE_PEER_FAILED_VERIFICATION:
        return ERROR_WINHTTP_SECURE_INVALID_CA;
    case CURLE_SSL_CONNECT_ERROR:
        return ERROR_WINHTTP_SECURE_CHANNEL_ERROR;
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
        return ERROR_WINHTTP_SECURE_FAILURE;
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_PARTIAL_FILE:
        return ERROR_WINHTTP_CONNECTION_ERROR;
    case CURLE_GOT_NOTHING:
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_BAD_CONTENT_ENCODING:
    case CURLE_HTTP2:
        return ERROR_WINHTTP_INVALID_SERVER_RESPONSE;
    case CURLE_TOO_MANY_REDIRECTS:
        return ERROR_WINHTTP_REDIRECT_FAILED;
    case CURLE_LOGIN_DENIED:
        return ERROR_WINHTTP_LOGIN_FAILURE;
    case CURLE_OUT_OF_MEMORY:
        return ERROR_NOT_ENOUGH_MEMORY;
    // A time-out found by watchTimeouts also ends with this curl code, but perform recognises it
    // earlier and does not ask here.
    case CURLE_ABORTED_BY_CALLBACK:
        return ERROR_WINHTTP_OPERATION_CANCELLED;
    default:
        return ERROR_WINHTTP_INTERNAL_ERROR;
    }
}

struct CurlEasyDeleter
{
    void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct CurlListDeleter
{
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using CurlEasy = std::unique_ptr<CURL, CurlEasyDeleter>;
using CurlList = std::unique_ptr<curl_slist, CurlListDeleter>;

bool appendHeader(CurlList& list, const std::string& line)
{
    // On failure curl returns null and leaves the old list intact, still owned by the caller's
    // pointer.
    curl_slist* extended = curl_slist_append(list.get(), line.c_str());
    if (!extended)
        return false;
    // For a list that is not empty curl returns the same head again. Without the release, reset
    // would free that very list and keep a dangling pointer to it.
    list.release();
    list.reset(extended);
    return true;
}

using Clock = std::chrono::steady_clock;

// One exchange in progress: where the answer goes and when data last moved, for the send and
// receive time-outs.
struct Transfer
{
    // Borrowed from perform, which owns the curl handle; watchTimeouts needs it to ask whether the
    // connection stands.
    CURL* easy = nullptr;
    RequestState* request = nullptr;
    Timeouts timeouts;
    Clock::time_point lastActivity = Clock::now();
    curl_off_t lastUpload = 0;
    bool timedOut = false;
};

// Curl calls this for each piece of the answer's body, and every piece restarts the receive
// time-out.
size_t collectBody(char* data, size_t size, size_t count, void* user)
{
    auto* transfer = static_cast<Transfer*>(user);
    transfer->lastActivity = Clock::now();
    // An exception must not travel through curl's C code. Returning fewer bytes than were offered
    // makes curl end the exchange with an error instead.
    try
    {
        transfer->request->answer.append(data, size * count);
    }
    catch (const std::bad_alloc&)
    {
        return 0;
    }
    return size * count;
}

// Ends the exchange when no byte has moved for the send time-out while the body goes out, or for
// the receive time-out while the answer is awaited. Until the connection stands, the connect
// time-out alone applies.
int watchTimeouts(void* user, curl_off_t, curl_off_t, curl_off_t uploadTotal, curl_off_t uploaded)
{
    auto* transfer = static_cast<Transfer*>(user);
    const Clock::time_point now = Clock::now();
    curl_off_t connected = 0;
    // Stays 0 until the connection to the host is made.
    curl_easy_getinfo(transfer->easy, CURLINFO_CONNECT_TIME_T, &connected);
    // Only sent bytes are compared here, since arriving ones renew lastActivity in collectBody and
    // collectHeader.
    if (connected == 0 || uploaded != transfer->lastUpload)
    {
        transfer->lastUpload = uploaded;
        transfer->lastActivity = now;
        return 0;
    }
    // With 400 of 1000 bytes sent the send limit applies; at 1000 of 1000, or with no body at all,
    // the receive limit does.
    const bool sending = uploadTotal > 0 && uploaded < uploadTotal;
    const DWORD limitMs = sending ? transfer->timeouts.sendMs : transfer->timeouts.receiveMs;
    // A limit of 0 switches this check off, so the exchange may then wait without end.
    if (limitMs != 0 && now - transfer->lastActivity > std::chrono::milliseconds(limitMs))
    {
        // The mark tells perform why the exchange ended, because curl only reports that a callback
        // aborted it.
        transfer->timedOut = true;
        return 1;
    }
    return 0;
}

// Keeps the challenges of the last answer only: curl reports the headers of every answer it
// passes (redirects, interim answers), each beginning with its status line.
size_t collectHeader(char* data, size_t size, size_t count, void* user)
{
    auto* transfer = static_cast<Transfer*>(user);
    transfer->lastActivity = Clock::now();
    RequestState* request = transfer->request;
    // Curl's header data does not end in a zero, so the length has to be given.
    const std::string line(data, size * count);
    // The numbers cut off below are the lengths of the header names with their colon, 17 and 19. A
    // server may send several such headers; each is kept, in order of arrival.
    if (startsWithNoCase(line, "http/"))
    {
        request->serverChallenges.clear();
        request->proxyChallenges.clear();
    }
    else if (startsWithNoCase(line, "www-authenticate:"))
        request->serverChallenges.push_back(trimmed(line.substr(17)));
    else if (startsWithNoCase(line, "proxy-authenticate:"))
        request->proxyChallenges.push_back(trimmed(line.substr(19)));
    return size * count;
}

// Runs the whole exchange; the answer is kept in the request state.
bool perform(RequestState& request, const Timeouts& timeouts)
{
    CurlEasy easy(curl_easy_init());
    if (!easy)
        return fail(ERROR_NOT_ENOUGH_MEMORY);
    CURL* h = easy.get();
    curl_easy_setopt(h, CURLOPT_URL, request.url.c_str());
    // Keeps curl from using signals, which would affect the whole process when several threads run
    // requests.
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, 10L);
    // As WinHTTP by default: a secure request is never redirected to plain http.
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, request.secure ? "https" : "http,https");
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(timeouts.connectMs));
    // If this option is not set, curl takes its proxy from the environment variables, which is
    // what a session with the default proxy wants.
    if (!request.connection->session->useProxyFromEnvironment)
        curl_easy_setopt(h, CURLOPT_PROXY, "");

    // Verbs are compared with case. GET and HEAD send no body, even if one was collected. HEAD
    // needs its own option, as curl would otherwise wait for a body that never comes.
    if (request.verb == "GET")
        curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    else if (request.verb == "HEAD")
        curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
    else
    {
        if (request.verb == "POST")
            curl_easy_setopt(h, CURLOPT_POST, 1L);
        else
            curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, request.verb.c_str());
        // The explicit size lets a body with zero bytes inside go out whole; curl would otherwise
        // measure it as a C string. Curl does not copy the data, so the request's body must stay
        // unchanged until the exchange is over.
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE,
                         static_cast<curl_off_t>(request.body.size()));
        curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.body.data());
    }

    // Curl keeps only the pointer to this list, so it must live until curl_easy_perform has
    // returned.
    CurlList headers;
    // A server that does not know "Expect: 100-continue" would stall every POST for a second.
    if (!appendHeader(headers, "Expect:"))
        return fail(ERROR_NOT_ENOUGH_MEMORY);
    for (const auto& header : request.headers)
    {
        if (!appendHeader(headers, header.second))
            return fail(ERROR_NOT_ENOUGH_MEMORY);
    }
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());

    // Server and proxy credentials are independent: either, both or neither may be set.
    if (request.server.scheme != 0)
    {
        curl_easy_setopt(h, CURLOPT_HTTPAUTH, curlAuthOf(request.server.scheme));
        curl_easy_setopt(h, CURLOPT_USERNAME, request.server.user.c_str());
        curl_easy_setopt(h, CURLOPT_PASSWORD, request.server.password.c_str());
    }
    if (request.proxy.scheme != 0)
    {
        curl_easy_setopt(h, CURLOPT_PROXYAUTH, curlAuthOf(request.proxy.scheme));
        curl_easy_setopt(h, CURLOPT_PROXYUSERNAME, request.proxy.user.c_str());
        curl_easy_setopt(h, CURLOPT_PROXYPASSWORD, request.proxy.password.c_str());
    }

    // Lives on this stack frame, which suffices because curl calls back only during
    // curl_easy_perform below.
    Transfer transfer;
    transfer.easy = h;
    transfer.request = &request;
    transfer.timeouts = timeouts;
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, collectBody);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, collectHeader);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, watchTimeouts);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, &transfer);
    // Without this curl never calls the progress function, and the send and receive time-outs
    // would have no effect.
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);

    const CURLcode result = curl_easy_perform(h);
    // Has to come before the test of the result, which would otherwise turn the time-out into a
    // cancelled operation.
    if (transfer.timedOut)
        return fail(ERROR_WINHTTP_TIMEOUT);
    // Only a failed exchange counts as an error. An answer such as 404 or 401 is a success here,
    // and its status is left for the caller to query.
    if (result != CURLE_OK)
        return fail(errorOfCurl(result));
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &request.status);
    return succeed();
}

std::string hostForUrl(const std::string& host)
{
    // A colon marks an IPv6 address, whose own colons would be confused with the one before the
    // port: "::1" becomes "[::1]", while "[::1]" stays as it is.
    if (host.find(':') != std::string::npos && host.front() != '[')
        return "[" + host + "]";
    return host;
}

constexpr DWORD MAX_BLOCK = 8192;
} // namespace

DWORD GetLastError() { return t_lastError; }

// Only synchronous sessions with the default proxy or none are offered; anything else is refused
// before a handle exists. The first argument is not used.
HINTERNET WinHttpOpen(const std::string&, DWORD accessType, DWORD flags)
{
    if (flags & WINHTTP_FLAG_ASYNC)
        return failHandle(ERROR_NOT_SUPPORTED);
    if (accessType != WINHTTP_ACCESS_TYPE_DEFAULT_PROXY &&
        accessType != WINHTTP_ACCESS_TYPE_NO_PROXY)
        return failHandle(ERROR_NOT_SUPPORTED);
    ensureCurlInitialised();
    try
    {
        auto handle = std::make_unique<InternetHandle>();
        handle->kind = HandleKind::Session;
        handle->session = std::make_shared<SessionState>();
        handle->session->useProxyFromEnvironment = accessType == WINHTTP_ACCESS_TYPE_DEFAULT_PROXY;
        HINTERNET result = registerHandle(std::move(handle));
        succeed();
        return result;
    }
    catch (const std::bad_alloc&)
    {
        return failHandle(ERROR_NOT_ENOUGH_MEMORY);
    }
}

HINTERNET WinHttpConnect(HINTERNET session, const std::string& serverName, INTERNET_PORT port)
{
    InternetHandle* parent = lookUp(session, HandleKind::Session);
    if (!parent)
        return nullptr;
    std::string host = serverName;
    bool secure = port == INTERNET_DEFAULT_HTTPS_PORT;
    if (startsWithNoCase(host, "https://"))
    {
        host = host.substr(8);
        secure = true;
    }
    else if (startsWithNoCase(host, "http://"))
    {
        host = host.substr(7);
        secure = false;
    }
    while (!host.empty() && host.back() == '/')
        host.pop_back();
    if (host.empty() || host.find_first_of("/?# \t\r\n") != std::string::npos)
        return failHandle(ERROR_WINHTTP_INVALID_URL);
    try
    {
        auto handle = std::make_unique<InternetHandle>();
        handle->kind = HandleKind::Connection;
        handle->timeouts = parent->timeouts;
        handle->connection = std::make_shared<ConnectionState>();
        handle->connection->session = parent->session;
        handle->connection->secure = secure;
        handle->connection->host = host;
        handle->connection->port = port;
        HINTERNET result = registerHandle(std::move(handle));
        succeed();
        return result;
    }
    catch (const std::bad_alloc&)
    {
        return failHandle(ERROR_NOT_ENOUGH_MEMORY);
    }
}

HINTERNET WinHttpOpenRequest(HINTERNET connection, const std::string& verb,
                             const std::string& objectName, DWORD flags)
{
    InternetHandle* parent = lookUp(connection, HandleKind::Connection);
    if (!parent)
        return nullptr;
    // The object name goes into the URL unescaped, so white space in it is refused rather than
    // encoded.
    if (objectName.find_first_of(" \t\r\n") != std::string::npos)
        return failHandle(ERROR_WINHTTP_INVALID_URL);
    try
    {
        auto handle = std::make_unique<InternetHandle>();
        handle->kind = HandleKind::Request;
        handle->timeouts = parent->timeouts;
        handle->request = std::make_unique<RequestState>();
        RequestState& request = *handle->request;
        const ConnectionState& target = *parent->connection;
        request.connection = parent->connection;
        request.verb = verb.empty() ? std::string("GET") : verb;
        // The flag can make a request secure on a plain connection, but its absence does not make
        // one plain on a secure connection.
        request.secure = target.secure || (flags & WINHTTP_FLAG_SECURE) != 0;
        const INTERNET_PORT port =
            target.port != INTERNET_DEFAULT_PORT
                ? target.port
                : (request.secure ? INTERNET_DEFAULT_HTTPS_PORT : INTERNET_DEFAULT_HTTP_PORT);
        request.url = std::string(request.secure ? "https://" : "http://") +
                      hostForUrl(target.host) + ":" + std::to_string(port);
        if (objectName.empty() || objectName.front() != '/')
            request.url += "/";
        request.url += objectName;
        HINTERNET result = registerHandle(std::move(handle));
        succeed();
        return result;
    }
    catch (const std::bad_alloc&)
    {
        return failHandle(ERROR_NOT_ENOUGH_MEMORY);
    }
}

bool WinHttpCloseHandle(HINTERNET handle)
{
    {
        std::lock_guard<std::mutex> lock(g_handlesMutex);
        // Erasing is the test and the removal in one step, so a second close of the same handle
        // finds nothing and fails instead of deleting twice.
        if (!handle || g_handles.erase(handle) == 0)
            return fail(ERROR_INVALID_HANDLE);
    }
    delete handle;
    return succeed();
}

// Changes a time-out, in milliseconds, on a handle of any kind. It counts for this handle and for
// those opened from it later.
bool WinHttpSetOption(HINTERNET handle, DWORD option, const void* buffer, DWORD length)
{
    InternetHandle* target = lookUpAny(handle);
    if (!target)
        return false;
    DWORD* slot = nullptr;
    switch (option)
    {
    case WINHTTP_OPTION_CONNECT_TIMEOUT:
        slot = &target->timeouts.connectMs;
        break;
    case WINHTTP_OPTION_SEND_TIMEOUT:
        slot = &target->timeouts.sendMs;
        break;
    case WINHTTP_OPTION_RECEIVE_TIMEOUT:
        slot = &target->timeouts.receiveMs;
        break;
    default:
        return fail(ERROR_WINHTTP_INVALID_OPTION);
    }
    if (!buffer || length != sizeof(DWORD))
        return fail(ERROR_INSUFFICIENT_BUFFER);
    // Copied bytewise because the caller's buffer need not be aligned for a DWORD.
    std::memcpy(slot, buffer, sizeof(DWORD));
    return succeed();
}

// Stores the credentials for the next exchange, replacing earlier ones for the same target. They
// survive WinHttpSendRequest, so after a 401 or 407 a caller can set them and send the same
// request again.
bool WinHttpSetCredentials(HINTERNET requestHandle, DWORD target, DWORD scheme,
                           const std::string& user, const std::string& password)
{
    InternetHandle* handle = lookUp(requestHandle, HandleKind::Request);
    if (!handle)
        return false;
    if (target != WINHTTP_AUTH_TARGET_SERVER && target != WINHTTP_AUTH_TARGET_PROXY)
        return fail(ERROR_INVALID_PARAMETER);
    // WinHttpQueryAuthSchemes can report Passport, but it is refused here because curlAuthOf has
    // no counterpart for it.
    if (curlAuthOf(scheme) == CURLAUTH_NONE)
        return fail(ERROR_NOT_SUPPORTED);
    Credentials& credentials =
        target == WINHTTP_AUTH_TARGET_SERVER ? handle->request->server : handle->request->proxy;
    credentials.scheme = scheme;
    credentials.user = user;
    credentials.password = password;
    return succeed();
}

// Takes one or more lines separated by CR LF. A name already present gets the new line in place of
// the old one, whatever the last argument says. Lines ahead of a refused one stay added.
bool WinHttpAddRequestHeaders(HINTERNET requestHandle, const std::string& headers, DWORD)
{
    InternetHandle* handle = lookUp(requestHandle, HandleKind::Request);
    if (!handle)
        return false;
    RequestState& request = *handle->request;
    std::size_t start = 0;
    while (start < headers.size())
    {
        std::size_t end = headers.find("\r\n", start);
        if (end == std::string::npos)
            end = headers.size();
        const std::string line = trimmed(headers.substr(start, end - start));
        // Steps over the CR LF. For "A: 1\r\nB: 2", 10 characters long, the lines begin at 0 and
        // 6; the last step gives 12, which ends the loop.
        start = end + 2;
        if (line.empty())
            continue;
        const std::size_t colon = line.find(':');
        // Refuses a line without a name or colon. A lone line feed inside it is refused too, as it
        // would start another header on the wire.
        if (colon == 0 || colon == std::string::npos || line.find('\n') != std::string::npos)
            return fail(ERROR_WINHTTP_INVALID_HEADER);
        const std::string name = lowerCase(trimmed(line.substr(0, colon)));
        auto same = std::find_if(request.headers.begin(), request.headers.end(),
                                 [&](const auto& entry) { return entry.first == name; });
        if (same != request.headers.end())
            same->second = line;
        else
            request.headers.emplace_back(name, line);
    }
    return succeed();
}

// Sends nothing yet: it drops the body and answer of an earlier exchange and keeps the first part
// of the new body. Headers and credentials remain.
bool WinHttpSendRequest(HINTERNET requestHandle, const void* optional, DWORD optionalLength, DWORD)
{
    InternetHandle* handle = lookUp(requestHandle, HandleKind::Request);
    if (!handle)
        return false;
    RequestState& request = *handle->request;
    request.phase = RequestPhase::Sending;
    request.body.clear();
    request.answer.clear();
    request.readOffset = 0;
    request.status = 0;
    request.serverChallenges.clear();
    request.proxyChallenges.clear();
    if (optional && optionalLength > 0)
        request.body.assign(static_cast<const char*>(optional), optionalLength);
    return succeed();
}

// Appends to the body in memory, which is possible only between WinHttpSendRequest and
// WinHttpReceiveResponse. A null buffer is accepted when the length is 0.
bool WinHttpWriteData(HINTERNET requestHandle, const void* buffer, DWORD length, DWORD* written)
{
    InternetHandle* handle = lookUp(requestHandle, HandleKind::Request);
    if (!handle)
        return false;
    RequestState& request = *handle->request;
    if (request.phase != RequestPhase::Sending)
        return fail(request.phase == RequestPhase::Opened ? ERROR_WINHTTP_CANNOT_CALL_BEFORE_SEND
                                                          : ERROR_WINHTTP_CANNOT_CALL_AFTER_SEND);
    if (!buffer && length > 0)
        return fail(ERROR_INVALID_PARAMETER);
    try
    {
        request.body.append(static_cast<const char*>(buffer), length);
    }
    catch (const std::bad_alloc&)
    {
        return fail(ERROR_NOT_ENOUGH_MEMORY);
    }
    if (written)
        *written = length;
    return succeed();
}

// Blocks for the whole exchange, including redirects and the complete answer.
bool WinHttpReceiveResponse(HINTERNET requestHandle)
{
    InternetHandle* handle = lookUp(requestHandle, HandleKind::Request);
    if (!handle)
        return false;
    RequestState& request = *handle->request;
    if (request.phase != RequestPhase::Sending)
        return fail(request.phase == RequestPhase::Opened ? ERROR_WINHTTP_CANNOT_CALL_BEFORE_SEND
                                                          : ERROR_WINHTTP_INCORRECT_HANDLE_STATE);
    const bool ok = perform(request, handle->timeouts);
    // After a failure the request has to go through WinHttpSendRequest again, which also clears
    // what a broken exchange left behind.
    request.phase = ok ? RequestPhase::Received : RequestPhase::Opened;
    return ok;
}

bool WinHttpQueryHeaders(HINTERNET requestHandle, DWORD infoLevel, DWORD& number)
{
    InternetHandle* handle = lookUp(requestHandle, HandleKind::Request);
    if (!handle)
        return false;
    if (handle->request->phase != RequestPhase::Received)
        return fail(ERROR_WINHTTP_INCORRECT_HANDLE_STATE);
    // The status code as a number is the one query that is answered.
    if (infoLevel != (WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER))
        return fail(ERROR_WINHTTP_INVALID_QUERY_REQUEST);
    number = static_cast<DWORD>(handle->request->status);
    return succeed();
}

bool WinHttpQueryAuthSchemes(HINTERNET requestHandle, DWORD& supportedSchemes, DWORD& firstScheme,
                             DWORD& target)
{
    InternetHandle* handle = lookUp(requestHandle, HandleKind::Request);
    if (!handle)
        return false;
    const RequestState& request = *handle->request;
    if (request.phase != RequestPhase::Received)
        return fail(ERROR_WINHTTP_INCORRECT_HANDLE_STATE);
    // A 407 comes from the proxy, so its challenges and target are used; otherwise the server's
    // are.
    const bool proxy = request.status == 407;
    const std::vector<std::string>& challenges =
        proxy ? request.proxyChallenges : request.serverChallenges;
    DWORD supported = 0;
    DWORD first = 0;
    for (const std::string& challenge : challenges)
    {
        const DWORD scheme = schemeOfChallenge(challenge);
        supported |= scheme;
        // The first recognised scheme wins: for "Bearer", "Negotiate", "NTLM" the first is
        // Negotiate, and the supported ones are Negotiate and NTLM together.
        if (first == 0)
            first = scheme;
    }
    // The caller's variables are written only after this check, so they keep their values on
    // failure.
    if (supported == 0 || (request.status != 401 && request.status != 407))
        return fail(ERROR_WINHTTP_HEADER_NOT_FOUND);
    supportedSchemes = supported;
    firstScheme = first;
    target = proxy ? WINHTTP_AUTH_TARGET_PROXY : WINHTTP_AUTH_TARGET_SERVER;
    return succeed();
}

bool WinHttpQueryDataAvailable(HINTERNET requestHandle, DWORD& available)
{
    InternetHandle* handle = lookUp(requestHandle, HandleKind::Request);
    if (!handle)
        return false;
    const RequestState& request = *handle->request;
    if (request.phase != RequestPhase::Received)
        return fail(ERROR_WINHTTP_INCORRECT_HANDLE_STATE);
    // Reports at most one block: an unread answer of 20000 bytes, read as reported, gives 8192,
    // 8192, 3616 and then 0, which marks the end.
    available = static_cast<DWORD>(
        std::min<std::size_t>(MAX_BLOCK, request.answer.size() - request.readOffset));
    return succeed();
}

// Copies from the stored answer and moves the read position on. Asking for more than is left gives
// the rest, and at the end the call succeeds with 0 bytes read.
bool WinHttpReadData(HINTERNET requestHandle, void* buffer, DWORD length, DWORD& read)
{
    InternetHandle* handle = lookUp(requestHandle, HandleKind::Request);
    if (!handle)
        return false;
    RequestState& request = *handle->request;
    if (request.phase != RequestPhase::Received)
        return fail(ERROR_WINHTTP_INCORRECT_HANDLE_STATE);
    if (!buffer && length > 0)
        return fail(ERROR_INVALID_PARAMETER);
    const std::size_t count =
        std::min<std::size_t>(length, request.answer.size() - request.readOffset);
    if (count > 0)
        std::memcpy(buffer, request.answer.data() + request.readOffset, count);
    request.readOffset += count;
    read = static_cast<DWORD>(count);
    return succeed();
}
} // namespace HTTP

#pragma once

#include <cstdint>
#include <string>

// A WinHTTP-like synchronous HTTP client over libcurl. Sessions, connections and requests are
// opaque handles; every call reports failure by false or a null handle and leaves the reason as
// the calling thread's last error code, with the numbers and names WinHTTP uses. Texts are UTF-8.
namespace HTTP
{
using DWORD = std::uint32_t;
using INTERNET_PORT = std::uint16_t;

struct InternetHandle;
using HINTERNET = InternetHandle*;

// Error codes.
inline constexpr DWORD ERROR_SUCCESS = 0;
inline constexpr DWORD ERROR_INVALID_HANDLE = 6;
inline constexpr DWORD ERROR_NOT_ENOUGH_MEMORY = 8;
inline constexpr DWORD ERROR_NO_MORE_FILES = 18;
inline constexpr DWORD ERROR_NOT_SUPPORTED = 50;
inline constexpr DWORD ERROR_INVALID_PARAMETER = 87;
inline constexpr DWORD ERROR_INSUFFICIENT_BUFFER = 122;
inline constexpr DWORD ERROR_NO_MORE_ITEMS = 259;
inline constexpr DWORD ERROR_WINHTTP_OUT_OF_HANDLES = 12001;
inline constexpr DWORD ERROR_WINHTTP_TIMEOUT = 12002;
inline constexpr DWORD ERROR_WINHTTP_INTERNAL_ERROR = 12004;
inline constexpr DWORD ERROR_WINHTTP_INVALID_URL = 12005;
inline constexpr DWORD ERROR_WINHTTP_UNRECOGNIZED_SCHEME = 12006;
inline constexpr DWORD ERROR_WINHTTP_NAME_NOT_RESOLVED = 12007;
inline constexpr DWORD ERROR_WINHTTP_INVALID_OPTION = 12009;
inline constexpr DWORD ERROR_WINHTTP_OPTION_NOT_SETTABLE = 12011;
inline constexpr DWORD ERROR_WINHTTP_SHUTDOWN = 12012;
inline constexpr DWORD ERROR_WINHTTP_LOGIN_FAILURE = 12015;
inline constexpr DWORD ERROR_WINHTTP_OPERATION_CANCELLED = 12017;
inline constexpr DWORD ERROR_WINHTTP_INCORRECT_HANDLE_TYPE = 12018;
inline constexpr DWORD ERROR_WINHTTP_INCORRECT_HANDLE_STATE = 12019;
inline constexpr DWORD ERROR_WINHTTP_CANNOT_CONNECT = 12029;
inline constexpr DWORD ERROR_WINHTTP_CONNECTION_ERROR = 12030;
inline constexpr DWORD ERROR_WINHTTP_RESEND_REQUEST = 12032;
inline constexpr DWORD ERROR_WINHTTP_SECURE_CERT_DATE_INVALID = 12037;
inline constexpr DWORD ERROR_WINHTTP_SECURE_CERT_CN_INVALID = 12038;
inline constexpr DWORD ERROR_WINHTTP_CLIENT_AUTH_CERT_NEEDED = 12044;
inline constexpr DWORD ERROR_WINHTTP_SECURE_INVALID_CA = 12045;
inline constexpr DWORD ERROR_WINHTTP_SECURE_CERT_REV_FAILED = 12057;
inline constexpr DWORD ERROR_WINHTTP_CANNOT_CALL_BEFORE_OPEN = 12100;
inline constexpr DWORD ERROR_WINHTTP_CANNOT_CALL_BEFORE_SEND = 12101;
inline constexpr DWORD ERROR_WINHTTP_CANNOT_CALL_AFTER_SEND = 12102;
inline constexpr DWORD ERROR_WINHTTP_CANNOT_CALL_AFTER_OPEN = 12103;
inline constexpr DWORD ERROR_WINHTTP_HEADER_NOT_FOUND = 12150;
inline constexpr DWORD ERROR_WINHTTP_INVALID_SERVER_RESPONSE = 12152;
inline constexpr DWORD ERROR_WINHTTP_INVALID_HEADER = 12153;
inline constexpr DWORD ERROR_WINHTTP_INVALID_QUERY_REQUEST = 12154;
inline constexpr DWORD ERROR_WINHTTP_HEADER_ALREADY_EXISTS = 12155;
inline constexpr DWORD ERROR_WINHTTP_REDIRECT_FAILED = 12156;
inline constexpr DWORD ERROR_WINHTTP_SECURE_CHANNEL_ERROR = 12157;
inline constexpr DWORD ERROR_WINHTTP_BAD_AUTO_PROXY_SCRIPT = 12166;
inline constexpr DWORD ERROR_WINHTTP_UNABLE_TO_DOWNLOAD_SCRIPT = 12167;
inline constexpr DWORD ERROR_WINHTTP_SECURE_INVALID_CERT = 12169;
inline constexpr DWORD ERROR_WINHTTP_SECURE_CERT_REVOKED = 12170;
inline constexpr DWORD ERROR_WINHTTP_NOT_INITIALIZED = 12172;
inline constexpr DWORD ERROR_WINHTTP_SECURE_FAILURE = 12175;
inline constexpr DWORD ERROR_WINHTTP_AUTO_PROXY_SERVICE_ERROR = 12178;
inline constexpr DWORD ERROR_WINHTTP_SECURE_CERT_WRONG_USAGE = 12179;
inline constexpr DWORD ERROR_WINHTTP_AUTODETECTION_FAILED = 12180;
inline constexpr DWORD ERROR_WINHTTP_HEADER_COUNT_EXCEEDED = 12181;
inline constexpr DWORD ERROR_WINHTTP_HEADER_SIZE_OVERFLOW = 12182;
inline constexpr DWORD ERROR_WINHTTP_CHUNKED_ENCODING_HEADER_SIZE_OVERFLOW = 12183;
inline constexpr DWORD ERROR_WINHTTP_RESPONSE_DRAIN_OVERFLOW = 12184;
inline constexpr DWORD ERROR_WINHTTP_CLIENT_CERT_NO_PRIVATE_KEY = 12185;
inline constexpr DWORD ERROR_WINHTTP_CLIENT_CERT_NO_ACCESS_PRIVATE_KEY = 12186;

// Session access types and flags.
inline constexpr DWORD WINHTTP_ACCESS_TYPE_DEFAULT_PROXY = 0;
inline constexpr DWORD WINHTTP_ACCESS_TYPE_NO_PROXY = 1;
inline constexpr DWORD WINHTTP_FLAG_ASYNC = 0x10000000;

// Request flags.
inline constexpr DWORD WINHTTP_FLAG_SECURE = 0x00800000;

// Default ports: with INTERNET_DEFAULT_PORT the scheme's own port is used.
inline constexpr INTERNET_PORT INTERNET_DEFAULT_PORT = 0;
inline constexpr INTERNET_PORT INTERNET_DEFAULT_HTTP_PORT = 80;
inline constexpr INTERNET_PORT INTERNET_DEFAULT_HTTPS_PORT = 443;

// Options, each a DWORD of milliseconds. A value of 0 means no limit.
inline constexpr DWORD WINHTTP_OPTION_CONNECT_TIMEOUT = 3;
inline constexpr DWORD WINHTTP_OPTION_SEND_TIMEOUT = 5;
inline constexpr DWORD WINHTTP_OPTION_RECEIVE_TIMEOUT = 6;

// Authentication schemes (bit flags) and targets.
inline constexpr DWORD WINHTTP_AUTH_SCHEME_BASIC = 0x00000001;
inline constexpr DWORD WINHTTP_AUTH_SCHEME_NTLM = 0x00000002;
inline constexpr DWORD WINHTTP_AUTH_SCHEME_PASSPORT = 0x00000004;
inline constexpr DWORD WINHTTP_AUTH_SCHEME_DIGEST = 0x00000008;
inline constexpr DWORD WINHTTP_AUTH_SCHEME_NEGOTIATE = 0x00000010;
inline constexpr DWORD WINHTTP_AUTH_TARGET_SERVER = 0x00000000;
inline constexpr DWORD WINHTTP_AUTH_TARGET_PROXY = 0x00000001;

// Header queries and modifiers.
inline constexpr DWORD WINHTTP_QUERY_STATUS_CODE = 19;
inline constexpr DWORD WINHTTP_QUERY_FLAG_NUMBER = 0x20000000;
inline constexpr DWORD WINHTTP_ADDREQ_FLAG_ADD = 0x20000000;
inline constexpr DWORD WINHTTP_ADDREQ_FLAG_REPLACE = 0x80000000;

// The error code that the calling thread's last failing call left; ERROR_SUCCESS after a call
// that succeeded.
DWORD GetLastError();

// Opens a session. WINHTTP_ACCESS_TYPE_DEFAULT_PROXY takes the proxy from the environment
// (http_proxy, https_proxy, no_proxy), as every other Linux program does. Asynchronous sessions
// are not offered (ERROR_NOT_SUPPORTED).
HINTERNET WinHttpOpen(const std::string& agent, DWORD accessType, DWORD flags);
// Names the server of later requests; nothing is sent yet. The server name may carry the scheme
// ("https://catalog.example.org"); without one, port 443 means https and any other port http.
HINTERNET WinHttpConnect(HINTERNET session, const std::string& serverName, INTERNET_PORT port);
// Opens a request for a verb ("GET", "POST", ...) and an object path with its query, which is
// sent as given. WINHTTP_FLAG_SECURE asks for https.
HINTERNET WinHttpOpenRequest(HINTERNET connection, const std::string& verb,
                             const std::string& objectName, DWORD flags);
// Closing a session or connection leaves the requests opened on it usable.
bool WinHttpCloseHandle(HINTERNET handle);
// Time-outs are set on any handle; connections and requests start with their parent's.
bool WinHttpSetOption(HINTERNET handle, DWORD option, const void* buffer, DWORD length);

bool WinHttpSetCredentials(HINTERNET request, DWORD target, DWORD scheme, const std::string& user,
                           const std::string& password);
// One or more header lines separated by CR LF; a header of the same name is replaced.
bool WinHttpAddRequestHeaders(HINTERNET request, const std::string& headers, DWORD modifiers);

// Starts a new exchange on the request: forgets the previous answer and the body written so far.
// The optional data begins the body; WinHttpWriteData appends the rest. The body is sent by
// WinHttpReceiveResponse, which blocks until the whole answer has arrived.
bool WinHttpSendRequest(HINTERNET request, const void* optional, DWORD optionalLength,
                        DWORD totalLength);
bool WinHttpWriteData(HINTERNET request, const void* buffer, DWORD length, DWORD* written);
bool WinHttpReceiveResponse(HINTERNET request);

// Only WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER is answered.
bool WinHttpQueryHeaders(HINTERNET request, DWORD infoLevel, DWORD& number);
// The schemes of a 401 (server) or 407 (proxy) answer's challenges, the first one offered and the
// target; ERROR_WINHTTP_HEADER_NOT_FOUND when the answer holds no challenge.
bool WinHttpQueryAuthSchemes(HINTERNET request, DWORD& supportedSchemes, DWORD& firstScheme,
                             DWORD& target);
// Bytes of the answer body not read yet, at most one block; 0 at the end.
bool WinHttpQueryDataAvailable(HINTERNET request, DWORD& available);
bool WinHttpReadData(HINTERNET request, void* buffer, DWORD length, DWORD& read);
} // namespace HTTP

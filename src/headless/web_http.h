#pragma once

#include "headless/web_door.h"

#include <boost/beast/core/error.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>
#include <string>
#include <string_view>

// How the server reads one request off a connection: Beast's parser with the server's
// limits, what a failed read is answered with, and the request handed to the door.

using HttpRequestMessage = boost::beast::http::request<boost::beast::http::string_body>;

// A header block of 16 KiB, a body of 64 KiB whether it comes with a length or in chunks.
constexpr unsigned MaxRequestHeaderBytes = 16 * 1024;
constexpr std::uint64_t MaxRequestBodyBytes = WebDoor::MaxBodyBytes;

// The limits every request is read with.
template<class Parser> void LimitRequestParser(Parser& parser)
{
    parser.header_limit(MaxRequestHeaderBytes);
    parser.body_limit(MaxRequestBodyBytes);
}

// The status a read that failed is answered with: 431 (header block too large), 413
// (body too large), 400 (not HTTP); 0 when the connection simply ends (closed, timed out,
// reset) and nothing is answered.
int StatusOfFailedRead(const boost::beast::error_code& error, bool headerDone);

// What the door reads of a request; the body is moved out.
HttpIn RequestOf(HttpRequestMessage& message, const std::string& peer);

// Bytes read as a connection reads them, with the same limits: for the tests and the
// fuzz target of the request reading.
struct ReadRequestResult
{
    bool complete = false; // a whole request was read
    int refusal = 0; // else the status it is refused with, 0 when it is just incomplete
    HttpIn request;
    std::size_t used = 0; // bytes of the input the request took
};
ReadRequestResult ReadRequestBytes(std::string_view bytes, const std::string& peer);

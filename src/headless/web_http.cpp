/*
 * Reads one HTTP request out of a byte string with the server's header and body limits, and picks
 * the status a failed read is answered with. ReadRequestBytes feeds the bytes to a fresh Beast
 * parser until a request is done or the bytes run out, and refuses through StatusOfFailedRead.
 * RequestOf turns a finished message into the door's HttpIn.
 */
#include "headless/web_http.h"

#include <boost/asio/buffer.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/parser.hpp>

namespace http = boost::beast::http;

int StatusOfFailedRead(const boost::beast::error_code& error, bool headerDone)
{
    if (error == http::error::header_limit)
        return 431;
    if (error == http::error::body_limit)
        return 413;
    if (error == http::error::buffer_overflow)
        return headerDone ? 413 : 431;
    if (error == http::error::end_of_stream || error == http::error::partial_message)
        return 0;
    // Any other error of Beast's HTTP category means the bytes are not HTTP; errors of other
    // categories end the connection unanswered.
    if (error.category() == http::make_error_code(http::error::bad_method).category())
        return 400;
    return 0;
}

HttpIn RequestOf(HttpRequestMessage& message, const std::string& peer)
{
    HttpIn in;
    in.method = std::string(message.method_string());
    in.target = std::string(message.target());
    for (const auto& field : message)
        in.fields.emplace_back(std::string(field.name_string()), std::string(field.value()));
    in.body = std::move(message.body());
    in.peer = peer;
    return in;
}

ReadRequestResult ReadRequestBytes(std::string_view bytes, const std::string& peer)
{
    ReadRequestResult result;
    http::request_parser<http::string_body> parser;
    LimitRequestParser(parser);
    // Eager, so one put takes the body together with the header rather than stopping after the
    // header.
    parser.eager(true);
    boost::beast::error_code error;
    std::size_t offset = 0;
    while (!parser.is_done() && offset < bytes.size()) {
        const std::size_t used = parser.put(boost::asio::buffer(bytes.data() + offset, bytes.size() - offset), error);
        if (error == http::error::need_more) {
            error = {};
            break;
        }
        if (error) {
            result.refusal = StatusOfFailedRead(error, parser.is_header_done());
            return result;
        }
        if (used == 0)
            break;
        offset += used;
    }
    // For two requests sent back to back, used is the length of the first only, since the loop
    // stops once the parser is done.
    result.used = offset;
    if (!parser.is_done())
        return result;
    result.complete = true;
    HttpRequestMessage message = parser.release();
    result.request = RequestOf(message, peer);
    return result;
}

// The page's server reading a request off a connection and deciding at its door, as it
// does with whatever arrives: the bytes go through the same parser with the same limits,
// and a request read whole through the same door. Whatever the bytes, a refusal is one of
// the statuses the server answers with, nothing read is beyond its limits, every answer
// carries the page's guards, and without a session nothing reaches the program.

#include "fuzz_support.h"
#include "headless/web_door.h"
#include "headless/web_http.h"

#include <string_view>

namespace {

bool hasGuards(const HttpOut& out)
{
    bool policy = false;
    bool nosniff = false;
    for (const auto& [name, value] : out.fields) {
        policy = policy
            || (name == "Content-Security-Policy" && value.find("frame-ancestors 'self'") != std::string::npos);
        nosniff = nosniff || (name == "X-Content-Type-Options" && value == "nosniff");
    }
    return policy && nosniff;
}

WebDoor& doorWithPassword()
{
    static WebDoor door([] {
        WebDoor::Setup setup;
        setup.listenHost = QStringLiteral("0.0.0.0");
        setup.port = 8370;
        setup.serverNames = { QStringLiteral("tavrel.example.org") };
        setup.now = [] { return qint64(0); };
        setup.readPassword = [] {
            return StoredPassword { StoredPassword::State::Set,
                QByteArrayLiteral("$argon2id$v=19$m=65536,t=2,p=1$x$y") };
        };
        return setup;
    }());
    return door;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const ReadRequestResult read = ReadRequestBytes(bytes, size % 2 ? "127.0.0.1" : "192.168.1.20");
    if (!read.complete) {
        FuzzCheck(read.refusal == 0 || read.refusal == 400 || read.refusal == 413 || read.refusal == 431,
            "a request not read whole is refused with 400, 413 or 431, or waits for more");
        return 0;
    }
    FuzzCheck(read.request.body.size() <= MaxRequestBodyBytes, "a body within its limit");
    FuzzCheck(read.used <= size, "the request took no bytes it was not given");
    const DoorStep step = doorWithPassword().handle(read.request);
    switch (step.next) {
    case DoorStep::Next::Answer:
        FuzzCheck(step.answer.status >= 200 && step.answer.status < 600, "an answer has an HTTP status");
        FuzzCheck(hasGuards(step.answer), "every answer carries the page's guards");
        if (step.answer.status == 200)
            FuzzCheck(read.request.method == "GET" || read.request.method == "HEAD"
                    || read.request.target.rfind("/api/session", 0) == 0,
                "without a session only the page and /api/session answer 200");
        for (const auto& [name, value] : step.answer.fields)
            FuzzCheck(name != "Set-Cookie", "no session is given without the password");
        break;
    case DoorStep::Next::CallApi:
        FuzzCheck(false, "nothing reaches the program without a session");
        break;
    case DoorStep::Next::CheckPassword:
        FuzzCheck(read.request.method == "POST", "only a POST brings a password");
        FuzzCheck(step.password.size() <= 256, "a password within its limit");
        break;
    }
    return 0;
}

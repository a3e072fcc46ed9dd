#pragma once

// What the test's WebSocket servers share: Boost.Beast under short names, a listener on
// 127.0.0.1 at a free port, and the thread that runs their io_context.

#include "engine/CrashHandler.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wzero-as-null-pointer-constant"
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#pragma GCC diagnostic pop

#include <thread>

namespace harmolux::test::loopback
{
namespace beast = boost::beast;
namespace net = boost::asio;
namespace http = boost::beast::http;
namespace websocket = boost::beast::websocket;
using tcp = boost::asio::ip::tcp;

/** Opens the acceptor on 127.0.0.1 at a port the system picks, and listens. */
inline void listenOnLoopback (tcp::acceptor& acceptor)
{
    const tcp::endpoint endpoint (net::ip::make_address ("127.0.0.1"), 0);
    acceptor.open (endpoint.protocol());
    acceptor.set_option (net::socket_base::reuse_address (true));
    acceptor.bind (endpoint);
    acceptor.listen();
}

/** Runs the io_context on a thread of its own until it is stopped. */
inline std::thread runOnItsOwnThread (net::io_context& io)
{
    return std::thread ([&io]
    {
        harmolux::prepareThreadForCrashes();
        io.run();
    });
}
} // namespace harmolux::test::loopback

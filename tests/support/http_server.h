// A loopback HTTP/1.0 server for tests: fixed bodies per path, redirects,
// 404 for the rest, one path that never answers, and a record of the
// requests' headers.
#pragma once

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vandrel::test {

class HttpServer {
public:
    HttpServer();  // listens on 127.0.0.1, a free port
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    void serve(const std::string& path, std::string body);
    void hang(const std::string& path);  // accepts, reads, never answers until the server stops
    void redirect(const std::string& path, std::string location);  // answers 302 with this Location
    std::string url(const std::string& path) const;  // "http://127.0.0.1:{port}{path}"
    int port() const { return port_; }
    // Raw request heads (request line and headers) in arrival order.
    std::vector<std::string> requests() const;

private:
    void accept_loop();
    void handle(int fd);

    int listen_fd_ = -1;
    int stop_pipe_[2] = {-1, -1};
    int port_ = 0;
    mutable std::mutex mutex_;
    std::map<std::string, std::string> bodies_;
    std::map<std::string, std::string> redirects_;
    std::vector<std::string> hanging_;
    std::vector<std::string> requests_;
    std::vector<std::thread> workers_;
    std::thread acceptor_;
};

}  // namespace vandrel::test

/*
 * Runs a small server on its own threads: one accepts connections and starts a worker for each,
 * which reads a request head, looks its path up and sends a single response before closing. Paths
 * can be added while it runs, because mutex_ guards the tables and the request record. A pipe
 * stops it: the byte written there is never read, so it stays readable for every thread that polls
 * it.
 */
#include "support/http_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <stdexcept>

namespace vandrel::test {

HttpServer::HttpServer() {
    listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listen_fd_ < 0) throw std::runtime_error("socket");
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel pick a free port; getsockname below reads back which one.
    addr.sin_port = 0;
    if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listen_fd_, 16) != 0)
        throw std::runtime_error("bind");
    socklen_t len = sizeof addr;
    ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    if (::pipe2(stop_pipe_, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    // Started last, since the loop uses the listening socket and the stop pipe at once.
    acceptor_ = std::thread([this] { accept_loop(); });
}

HttpServer::~HttpServer() {
    (void)!::write(stop_pipe_[1], "x", 1);
    // The acceptor goes first because it alone appends to workers_; once it has ended, the list
    // can be walked without a lock.
    acceptor_.join();
    for (auto& t : workers_) t.join();
    ::close(listen_fd_);
    ::close(stop_pipe_[0]);
    ::close(stop_pipe_[1]);
}

void HttpServer::serve(const std::string& path, std::string body) {
    std::lock_guard lock(mutex_);
    bodies_[path] = std::move(body);
}

void HttpServer::redirect(const std::string& path, std::string location) {
    std::lock_guard lock(mutex_);
    redirects_[path] = std::move(location);
}

void HttpServer::hang(const std::string& path) {
    std::lock_guard lock(mutex_);
    hanging_.push_back(path);
}

std::string HttpServer::url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
}

std::vector<std::string> HttpServer::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

void HttpServer::accept_loop() {
    for (;;) {
        pollfd fds[2] = {{listen_fd_, POLLIN, 0}, {stop_pipe_[0], POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) continue;
        // Checked before accepting, so a connection that arrives together with the stop gets no
        // worker.
        if (fds[1].revents) return;
        const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        workers_.emplace_back([this, fd] { handle(fd); });
    }
}

void HttpServer::handle(int fd) {
    std::string head;
    char buf[4096];
    while (head.find("\r\n\r\n") == std::string::npos && head.size() < 65536) {
        pollfd fds[2] = {{fd, POLLIN, 0}, {stop_pipe_[0], POLLIN, 0}};
        // Ten seconds of silence, or the stop, ends the reading; whatever has arrived by then is
        // still recorded and answered.
        if (::poll(fds, 2, 10000) <= 0 || fds[1].revents) break;
        const ssize_t got = ::read(fd, buf, sizeof buf);
        if (got <= 0) break;
        head.append(buf, static_cast<std::size_t>(got));
    }
    std::string path;
    if (auto sp = head.find(' '); sp != std::string::npos) {
        auto sp2 = head.find(' ', sp + 1);
        // For "GET /a HTTP/1.1" the spaces are at 3 and 6, so two characters from 4 give "/a". A
        // query string stays part of the path and must match too.
        path = head.substr(sp + 1, sp2 == std::string::npos ? std::string::npos : sp2 - sp - 1);
    }
    std::optional<std::string> body;
    std::optional<std::string> location;
    bool hangs = false;
    {
        // Answers are copied out so that sending needs no lock. The request is recorded before any
        // reply, so a client holding its answer finds it in requests().
        std::lock_guard lock(mutex_);
        requests_.push_back(head);
        if (auto it = bodies_.find(path); it != bodies_.end()) body = it->second;
        if (auto it = redirects_.find(path); it != redirects_.end()) location = it->second;
        hangs = std::find(hanging_.begin(), hanging_.end(), path) != hanging_.end();
    }
    if (hangs) {
        pollfd stop{stop_pipe_[0], POLLIN, 0};
        // Only the stop pipe is watched, so a client that hangs up does not end the wait.
        while (::poll(&stop, 1, -1) <= 0) {
        }
        ::close(fd);
        return;
    }
    std::string response;
    // A redirect wins over a body set for the same path.
    if (location)
        response = "HTTP/1.0 302 Found\r\nLocation: " + *location + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    else if (body)
        response = "HTTP/1.0 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: " +
                   std::to_string(body->size()) + "\r\nConnection: close\r\n\r\n" + *body;
    else
        response = "HTTP/1.0 404 Not Found\r\nContent-Length: 9\r\nConnection: close\r\n\r\nnot found";
    std::size_t sent = 0;
    while (sent < response.size()) {
        // send may take only part of the data, hence the loop. MSG_NOSIGNAL turns a closed peer
        // into an error instead of a SIGPIPE that would end the test process.
        const ssize_t n = ::send(fd, response.data() + sent, response.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += static_cast<std::size_t>(n);
    }
    ::close(fd);
}

}  // namespace vandrel::test

// A small HTTP/1.0 server on 127.0.0.1 for tests: fixed answers by path (status, body, and an
// optional trickle of the body, or a body without end), each connection on a thread of its own.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct HttpAnswer {
    int status = 200;
    std::string body;
    int trickleBytes = 0; // when > 0: this many bytes every trickleMs
    std::string location; // a Location header, for redirections
    int trickleMs = 100;
    bool endless = false; // the body repeats without end (and no Content-Length is sent)
    long announced = -1;  // a Content-Length other than the body's size
    int delayMs = 0;      // a wait before anything is sent
    bool hangUp = false;  // the connection is closed without an answer, as by a server that is gone
};

class CannedHttpServer {
  public:
    // Port 0 picks a free one. False when the port cannot be had.
    bool start(int port) {
        listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        int yes = 1;
        ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(listener, 16) != 0) {
            ::close(listener);
            listener = -1;
            return false;
        }
        socklen_t size = sizeof address;
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size);
        boundPort = ntohs(address.sin_port);
        thread = std::thread([this] { serve(); });
        return true;
    }

    void stop() {
        stopping = true;
        if (thread.joinable()) thread.join();
        for (auto& t : clients)
            t.join();
        clients.clear();
        if (listener >= 0) ::close(listener);
        listener = -1;
    }

    ~CannedHttpServer() { stop(); }

    void answer(const std::string& path, HttpAnswer a) {
        std::lock_guard lock(mutex);
        answers[path] = std::move(a);
    }

    int port() const { return boundPort; }
    std::string url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(boundPort) + path;
    }
    int requests() const { return requestCount; }

  private:
    bool waitReadable(int fd, int ms) {
        pollfd p{fd, POLLIN, 0};
        return ::poll(&p, 1, ms) > 0;
    }

    void sendAll(int fd, const char* data, size_t size) {
        while (size > 0 && !stopping) {
            ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
            if (n <= 0) return;
            data += n;
            size -= static_cast<size_t>(n);
        }
    }

    void serve() {
        while (!stopping) {
            if (!waitReadable(listener, 50)) continue;
            int client = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) continue;
            // Each answer on its own thread: a slow one never holds up the next request.
            clients.emplace_back([this, client] { answerClient(client); });
        }
    }

    void answerClient(int client) {
        {
            std::string request;
            char buffer[4096];
            while (request.find("\r\n\r\n") == std::string::npos && waitReadable(client, 2000)) {
                ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
                if (n <= 0) break;
                request.append(buffer, static_cast<size_t>(n));
            }
            ++requestCount;
            std::string path;
            size_t start = request.find(' ');
            if (start != std::string::npos)
                path = request.substr(start + 1, request.find(' ', start + 1) - start - 1);
            HttpAnswer a{404, "<html><body>Not Found</body></html>\n"};
            {
                std::lock_guard lock(mutex);
                if (auto it = answers.find(path); it != answers.end()) a = it->second;
            }
            for (auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(a.delayMs);
                 !stopping && std::chrono::steady_clock::now() < end;)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            if (a.hangUp) {
                ::close(client);
                return;
            }
            std::string head = "HTTP/1.0 " + std::to_string(a.status) +
                               " X\r\nContent-Type: application/octet-stream\r\nConnection: close\r\n";
            if (!a.endless)
                head += "Content-Length: " +
                        std::to_string(a.announced >= 0 ? static_cast<size_t>(a.announced) : a.body.size()) +
                        "\r\n";
            if (!a.location.empty()) head += "Location: " + a.location + "\r\n";
            head += "\r\n";
            sendAll(client, head.data(), head.size());
            if (a.endless) {
                while (!stopping && !a.body.empty()) {
                    if (a.trickleBytes > 0) {
                        sendAll(client, a.body.data(),
                                std::min(a.body.size(), static_cast<size_t>(a.trickleBytes)));
                        if (waitReadable(client, a.trickleMs) &&
                            ::recv(client, buffer, sizeof buffer, MSG_DONTWAIT) <= 0)
                            break;
                    } else {
                        ssize_t n = ::send(client, a.body.data(), a.body.size(), MSG_NOSIGNAL);
                        if (n <= 0) break;
                    }
                }
            } else if (a.trickleBytes <= 0) {
                sendAll(client, a.body.data(), a.body.size());
            } else {
                for (size_t at = 0; at < a.body.size() && !stopping;) {
                    size_t n = std::min(a.body.size() - at, static_cast<size_t>(a.trickleBytes));
                    sendAll(client, a.body.data() + at, n);
                    at += n;
                    // The client hanging up ends the answer early.
                    if (waitReadable(client, a.trickleMs)) {
                        if (::recv(client, buffer, sizeof buffer, MSG_DONTWAIT) <= 0) break;
                    }
                }
            }
            ::shutdown(client, SHUT_WR);
            ::close(client);
        }
    }

    int listener = -1;
    int boundPort = 0;
    std::atomic<bool> stopping{false};
    std::atomic<int> requestCount{0};
    std::mutex mutex;
    std::map<std::string, HttpAnswer> answers;
    std::thread thread;
    std::vector<std::thread> clients; // the serving thread's own
};

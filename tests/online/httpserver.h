/*
 * Plays a web service inside the test's own process, driven by the same event loop as the code
 * that calls it. An accepted connection collects bytes until a blank line ends the headers; then
 * its first line goes into requestLines and the reply is built from mode, status and body as they
 * stand at that moment. A test therefore sets those fields before its request arrives, and nothing
 * is received while no event loop runs.
 */
#ifndef TESRA_TEST_HTTPSERVER_H
#define TESRA_TEST_HTTPSERVER_H

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QTcpServer>
#include <QTcpSocket>

// A tiny HTTP server on 127.0.0.1 for the tests: it records the request line of every request it
// receives and answers each with the chosen status and body (or hangs up, or says nothing).
class HttpServer
{
public:
    enum class Mode { Answer, HangUp, Silent };

    HttpServer()
    {
        // Port 0 lets the system pick a free port, which base() then reads back; it is known only
        // once listening has succeeded.
        server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server, &QTcpServer::newConnection, &server, [this] { accept(); });
    }

    bool isListening() const { return server.isListening(); }
    QString base() const
    {
        return QStringLiteral("http://127.0.0.1:") + QString::number(server.serverPort());
    }

    QList<QByteArray> requestLines; // "GET /path?query HTTP/1.1", in the order received
    Mode mode = Mode::Answer;
    int status = 200;
    QByteArray body;

private:
    void accept()
    {
        while (QTcpSocket *socket = server.nextPendingConnection()) {
            // One buffer per connection, since the headers can arrive in several pieces; it is
            // freed when the connection ends.
            auto *received = new QByteArray;
            QObject::connect(socket, &QTcpSocket::disconnected, socket, [socket, received] {
                delete received;
                socket->deleteLater();
            });
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, received] {
                received->append(socket->readAll());
                if (!received->contains("\r\n\r\n"))
                    return;
                requestLines.append(received->left(received->indexOf("\r\n")));
                received->clear();
                answer(socket);
            });
        }
    }

    void answer(QTcpSocket *socket)
    {
        switch (mode) {
        case Mode::Silent:
            return;
        case Mode::HangUp:
            socket->disconnectFromHost();
            return;
        case Mode::Answer:
            break;
        }
        QByteArray response = "HTTP/1.1 " + QByteArray::number(status)
                              + (status == 200 ? " OK" : " Error") + "\r\n"
                              + "Content-Type: text/plain\r\n"
                              + "Content-Length: " + QByteArray::number(body.size()) + "\r\n"
                              + "Connection: close\r\n\r\n" + body;
        socket->write(response);
        // The socket closes only after the queued response has been written out.
        socket->disconnectFromHost();
    }

    QTcpServer server;
};

#endif

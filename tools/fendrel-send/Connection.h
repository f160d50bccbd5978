// One editing connection to a player: connects (retrying while the player
// starts), sends message bytes and reads replies in the message form. Used
// by fendrel-send and by the tests that drive a player over TCP.
#pragma once

#include <string>

namespace fendrel::send {

class CConnection {
public:
    CConnection() = default;
    ~CConnection();
    CConnection(const CConnection&) = delete;
    CConnection& operator=(const CConnection&) = delete;

    // "HOST:PORT". A player that is still starting refuses connections:
    // retried until the timeout.
    bool Open(const std::string& where, int timeoutMs, std::string& error);
    bool IsOpen() const;
    void Close();

    bool Send(const std::string& bytes);

    enum EResult { eMessage, eClosed, eTimeout };

    // One reply. The size field tells how long the text is, so replies whose
    // text holds semicolons ("3;1" from slots) arrive whole.
    EResult Read(int& type, std::string& text, int timeoutMs);

private:
    EResult Next(int& c, int timeoutMs);
    EResult ReadField(std::string& field, int timeoutMs);

    int m_iSocket = -1;
    std::string m_CBuffer;
    size_t m_iPos = 0;
};

}  // namespace fendrel::send

#pragma once
// The DDE client the CAD link talks through: one conversation with a
// service and topic, and its macro execution. The conversations come from
// a replaceable factory; the one built in talks to the DDE servers of the
// user's session (platform/Dde.h).
#include <functional>
#include <memory>
#include <string>

class TCadDdeConversation {
public:
    virtual ~TCadDdeConversation() = default;
    // Opens the conversation; False when no server answers.
    virtual bool SetLink(const std::string& Service, const std::string& Topic) = 0;
    virtual void CloseLink() = 0;
    // Hands a command to the server; True when it was accepted.
    virtual bool ExecuteMacro(const std::string& Text, bool Wait) = 0;
    // The server's process once linked; 0 when it cannot be told.
    virtual int ServerProcess() const { return 0; }
};

using TCadDdeFactory = std::function<std::unique_ptr<TCadDdeConversation>()>;
// An empty factory restores the built-in one.
void SetCadDdeFactory(TCadDdeFactory factory);
std::unique_ptr<TCadDdeConversation> CreateCadDdeConversation();

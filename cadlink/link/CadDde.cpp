#include "cadlink/link/CadDde.h"

#include "platform/Dde.h"

namespace {

// A CAD program that takes no executed text for this long counts as not
// answering.
constexpr int kExecuteTimeoutMs = 30000;

// A conversation over the user's session (platform/Dde.h).
class TSessionDdeConversation final : public TCadDdeConversation {
public:
    bool SetLink(const std::string& Service, const std::string& Topic) override
    {
        return conv_.SetLink(Service, Topic);
    }
    void CloseLink() override { conv_.CloseLink(); }
    bool ExecuteMacro(const std::string& Text, bool Wait) override
    {
        return conv_.ExecuteMacro(Text, Wait, kExecuteTimeoutMs);
    }
    int ServerProcess() const override { return static_cast<int>(conv_.ServerProcess()); }

private:
    TDdeClientConv conv_;
};

TCadDdeFactory& Factory()
{
    static TCadDdeFactory factory;
    return factory;
}

} // namespace

void SetCadDdeFactory(TCadDdeFactory factory)
{
    Factory() = std::move(factory);
}

std::unique_ptr<TCadDdeConversation> CreateCadDdeConversation()
{
    if (Factory())
        return Factory()();
    return std::make_unique<TSessionDdeConversation>();
}

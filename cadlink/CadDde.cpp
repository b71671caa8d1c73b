/*
 * Hands out DDE conversations from a factory that can be replaced. With no factory installed, each
 * conversation refuses to link and to run macros.
 */
#include "cadlink/CadDde.h"

namespace {

class TNoDdeConversation final : public TCadDdeConversation {
public:
    bool SetLink(const std::string&, const std::string&) override { return false; }
    void CloseLink() override {}
    bool ExecuteMacro(const std::string&, bool) override { return false; }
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
    // An empty factory, whether the default or one installed empty, falls back to the conversation
    // that does nothing.
    if (Factory())
        return Factory()();
    return std::make_unique<TNoDdeConversation>();
}

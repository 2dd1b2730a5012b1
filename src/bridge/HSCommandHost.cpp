#include "bridge/HSCommandHost.h"

#include "bridge/HSBridge.h"
#include "bridge/HSCommandDelegateImpl.h"
#include "bridge/HSCommandQueue.h"

HSCommandQueue* HSCommandHost::commandQueue() const {
    HSBridge* session = bridge();
    return session ? &session->commandQueue() : nullptr;
}

HSCommandDelegate* HSCommandHost::commandDelegate() const {
    HSBridge* session = bridge();
    return session ? &session->commandDelegate() : nullptr;
}

HSPlugin* HSCommandHost::getCommandInstance(const std::string& pluginName) {
    HSBridge* session = bridge();
    return session ? session->getCommandInstance(pluginName) : nullptr;
}

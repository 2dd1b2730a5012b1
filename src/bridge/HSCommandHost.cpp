/*
 * The default plugin lookup forwards to the command delegate and gives null while the host has no
 * delegate.
 */
#include "bridge/HSCommandHost.h"

#include "bridge/HSCommandDelegate.h"

HSPlugin* HSCommandHost::getCommandInstance(const std::string& pluginName) {
    HSCommandDelegate* delegate = commandDelegate();
    return delegate ? delegate->getCommandInstance(pluginName) : nullptr;
}

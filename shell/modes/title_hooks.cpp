#include "shell/modes/title_hooks.h"

#include <algorithm>
#include <memory>
#include <vector>

namespace {

std::vector<std::unique_ptr<TitleHook>> g_hooks;

}  // namespace

TitleHook* AddTitleHook(TitleHookCallback callback, void* user) {
    if (!callback) return nullptr;
    g_hooks.push_back(std::make_unique<TitleHook>(TitleHook{callback, user}));
    return g_hooks.back().get();
}

bool RemoveTitleHook(TitleHook* hook) {
    auto it = std::find_if(g_hooks.begin(), g_hooks.end(),
                           [hook](const std::unique_ptr<TitleHook>& h) { return h.get() == hook; });
    if (it == g_hooks.end()) return false;
    // Out of the list before it hears of it, so a callback that removes its hook again, or
    // asks for the current one, finds the list as it will be.
    std::unique_ptr<TitleHook> owned = std::move(*it);
    g_hooks.erase(it);
    owned->callback(owned.get(), kTitleHookRemoved, 0, 0, owned->user);
    return true;
}

int32_t SendTitleHookEvent(int32_t event, intptr_t argument, double time) {
    TitleHook* hook = CurrentTitleHook();
    return hook ? hook->callback(hook, event, argument, time, hook->user) : 1;
}

bool IsTitleHookAlive(const TitleHook* hook) {
    return hook &&
           std::any_of(g_hooks.begin(), g_hooks.end(),
                       [hook](const std::unique_ptr<TitleHook>& h) { return h.get() == hook; });
}

TitleHook* CurrentTitleHook() {
    return g_hooks.empty() ? nullptr : g_hooks.back().get();
}

void RemoveAllTitleHooks() {
    while (!g_hooks.empty()) RemoveTitleHook(g_hooks.back().get());
}

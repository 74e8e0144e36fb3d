#include "shell/modes/title_hooks.h"

#include <algorithm>
#include <memory>
#include <vector>

namespace {

struct Entry {
    std::unique_ptr<TitleHook> hook;
    uint64_t serial = 0;  // tells a new hook from a freed one at the same address
};

std::vector<Entry> g_hooks;
uint64_t g_next_serial = 1;

auto Find(const TitleHook* hook) {
    return std::find_if(g_hooks.begin(), g_hooks.end(),
                        [hook](const Entry& e) { return e.hook.get() == hook; });
}

}  // namespace

TitleHook* AddTitleHook(TitleHookCallback callback, void* user) {
    if (!callback) return nullptr;
    g_hooks.push_back({std::make_unique<TitleHook>(TitleHook{callback, user}), g_next_serial++});
    return g_hooks.back().hook.get();
}

bool RemoveTitleHook(TitleHook* hook) {
    auto it = Find(hook);
    if (it == g_hooks.end()) return false;
    // Out of the list before it hears of it, so a callback that removes its hook again, or
    // asks for the current one, finds the list as it will be.
    std::unique_ptr<TitleHook> owned = std::move(it->hook);
    g_hooks.erase(it);
    owned->callback(owned.get(), kTitleHookRemoved, 0, 0, owned->user);
    return true;
}

int32_t SendTitleHookEvent(int32_t event, intptr_t argument, double time) {
    // The hooks listed now, by serial: a callback may add or remove hooks, and one added
    // during the event first hears the next one.
    std::vector<uint64_t> listeners;
    listeners.reserve(g_hooks.size());
    for (const Entry& e : g_hooks) listeners.push_back(e.serial);
    int32_t answer = 1;
    for (uint64_t serial : listeners) {
        auto it = std::find_if(g_hooks.begin(), g_hooks.end(),
                               [serial](const Entry& e) { return e.serial == serial; });
        if (it == g_hooks.end()) continue;  // removed by a hook before it
        TitleHook* hook = it->hook.get();
        if (hook->callback(hook, event, argument, time, hook->user) == 0) answer = 0;
    }
    return answer;
}

bool IsTitleHookAlive(const TitleHook* hook) {
    return hook && Find(hook) != g_hooks.end();
}

TitleHook* CurrentTitleHook() {
    return g_hooks.empty() ? nullptr : g_hooks.back().hook.get();
}

void RemoveAllTitleHooks() {
    while (!g_hooks.empty()) RemoveTitleHook(g_hooks.back().hook.get());
}

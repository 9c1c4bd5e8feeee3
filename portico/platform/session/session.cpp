#include <portico/platform/session/session.h>
#include <portico/platform/session/session_internal.h>

#include <atomic>

namespace portico {

Flavour KitFlavour = Flavour::Dos;

namespace {
std::atomic<SessionFactsSource> g_source{nullptr};
}  // namespace

void SetSessionFactsSource(SessionFactsSource source) { g_source = source; }

SessionFacts CurrentSessionFacts() {
  const SessionFactsSource source = g_source.load();
  return source ? source() : SessionFacts{};
}

}  // namespace portico

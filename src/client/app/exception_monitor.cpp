/*
 * Routes the program's messages through the most recently made ExceptionMonitor: status-line
 * panels, beeps and boxes on a UserFeedback, and the optional trace file. Monitors register in a
 * global list when built. The newest is current, and the module functions (statusInfo, errorBox,
 * trace and others) act on it. When the monitor has no window, they fall back to the program-wide
 * feedback set by setUserFeedback. Every text shown or written first goes through secrets::redact,
 * which replaces remembered secrets with "***". Those secrets are kept with use counts behind a
 * mutex.
 */
#include "client/app/exception_monitor.h"

#include "client/app/kivo_exceptions.h"
#include "common/text.h"

#include <algorithm>
#include <clocale>
#include <ctime>
#include <fstream>
#include <map>
#include <mutex>

namespace kivo {
namespace {

// Live monitors in the order they were made: the last one is the program's.
std::vector<ExceptionMonitor*> liveMonitors;
ExceptionMonitor* currentMonitor = nullptr;
UserFeedback* programFeedback = nullptr;

constexpr const char* notAvailableText = "This Function not available yet";

struct SecretList {
    std::mutex lock;
    std::vector<std::string> items;
    std::map<std::string, int> uses; // a secret several owners remember stays until the last forgets it
};

SecretList& secretList() {
    static SecretList list;
    return list;
}

} // namespace

ExceptionMonitor::ExceptionMonitor(UserFeedback* window) : window_(window) {
    liveMonitors.push_back(this);
    currentMonitor = this;
}

ExceptionMonitor::~ExceptionMonitor() {
    std::erase(liveMonitors, this);
    // Destroying a monitor that isn't the newest keeps the newest current; destroying the newest
    // hands over to the one made just before it.
    currentMonitor = liveMonitors.empty() ? nullptr : liveMonitors.back();
}

ExceptionMonitor* ExceptionMonitor::current() {
    return currentMonitor;
}

void ExceptionMonitor::attachStatusLine(StatusLine* line) {
    // Three panels are needed because note kinds 1..3 write panels 0..2 and warnings write panel
    // 2.
    statusLine_ = line && line->panelCount() >= 3 ? line : nullptr;
}

void ExceptionMonitor::setTracing(bool on) {
    // The file is created only on the first switch-on; turning tracing off and on again later
    // doesn't touch it.
    if (on && !tracing_ && !fileBound_) {
        std::ofstream(logFile_, std::ios::app); // created empty when missing
        fileBound_ = true;
    }
    tracing_ = on;
}

void ExceptionMonitor::trace(std::string_view text) {
    // Redacted before either the file or messageListener sees it; the listener is called even
    // while tracing is off.
    const std::string clean = secrets::redact(text);
    if (tracing_) {
        // Opened and closed for every line, so that others can read the file while the program runs.
        // One entry, one line: line breaks inside the text become blanks.
        std::string line = traceLineText(clean);
        for (auto& c : line)
            if (c == '\r' || c == '\n') c = ' ';
        std::ofstream file(logFile_, std::ios::app);
        file << line << '\n';
    }
    if (messageListener) messageListener(clean);
}

void ExceptionMonitor::note(int kind, std::string_view text) {
    static const char* const prefixes[] = {"L.. ", ".M. ", "..R "};
    const std::string clean = secrets::redact(text);
    std::string prefix;
    // Kinds outside 1..3 leave the panels alone and are traced without a prefix. Example: kind 2
    // sets panel 1 and traces ".M. text".
    if (kind >= 1 && kind <= 3) {
        if (statusLine_) statusLine_->setPanelText(kind - 1, clean);
        prefix = prefixes[kind - 1];
    }
    if (refreshStatusLine_ && statusLine_) statusLine_->repaint();
    // Because trace is reached only while tracing, messageListener hears notes only then.
    if (tracing_) trace(prefix + clean);
}

void ExceptionMonitor::handleException(const std::exception& error) {
    // EKivoWarning and its subclasses such as EFieldWarning go to status panel 2 with a beep and
    // no box. This test comes before the EKivoException one because a warning is also an
    // EKivoException.
    if (dynamic_cast<const EKivoWarning*>(&error)) {
        if (statusLine_) statusLine_->setPanelText(2, "WARNING: " + secrets::redact(error.what()));
        if (auto* f = window_ ? window_ : programFeedback) f->beep();
        return;
    }
    auto* f = window_ ? window_ : programFeedback;
    if (!f) return;
    // Exceptions outside the program's own hierarchy get a plain message box. The program's errors
    // get an error box, and focus moves to the next control only when this monitor has its own
    // window.
    if (!dynamic_cast<const EKivoException*>(&error)) {
        f->messageBox(secrets::redact(error.what()));
        return;
    }
    f->errorBox(secrets::redact(error.what()));
    if (window_) window_->focusNextControl();
}

void ExceptionMonitor::handleException(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        handleException(e);
    } catch (...) {
        // Anything thrown that isn't a std::exception has no text of its own to show.
        if (auto* f = window_ ? window_ : programFeedback) f->messageBox("Unknown error");
    }
}

void setUserFeedback(UserFeedback* feedback) {
    programFeedback = feedback;
}
UserFeedback* userFeedback() {
    return programFeedback;
}

void statusInfo(std::string_view text) {
    auto* m = currentMonitor;
    if (!m || !m->statusLine_) return;
    // The note is shown untraced and then traced once, with its own mark.
    const bool tracing = m->tracing_;
    m->tracing_ = false;
    m->note(3, text);
    m->statusLine_->repaint();
    m->tracing_ = tracing;
    if (tracing) m->trace("--- " + std::string(text));
}

void statusWarning(std::string_view text) {
    auto* m = currentMonitor;
    if (!m || !m->statusLine_) return;
    const bool tracing = m->tracing_;
    m->tracing_ = false;
    m->note(3, "WARNING: " + std::string(text));
    if (auto* f = m->window_ ? m->window_ : programFeedback) f->beep();
    m->tracing_ = tracing;
    if (tracing) m->trace("+++ " + std::string(text));
}

void errorBox(std::string_view text) {
    auto* m = currentMonitor;
    // Works with no monitor at all: the box then goes to the program-wide feedback, and nothing is
    // traced.
    auto* f = m && m->window() ? m->window() : programFeedback;
    if (f) {
        f->beep();
        f->messageBox(secrets::redact(text));
    }
    if (m && m->tracing()) m->trace("!!! " + std::string(text));
}

void notAvailableWarning() {
    statusWarning(notAvailableText);
}
void notAvailableError() {
    errorBox(notAvailableText);
}

void trace(std::string_view text) {
    if (auto* m = currentMonitor) m->trace(text);
}

bool hasLogSwitch(const std::vector<std::string>& arguments) {
    return std::any_of(arguments.begin(), arguments.end(), [](const std::string& a) {
        // Example: "/log" and ".LOG" match; "-log" and "/logs" don't.
        return a.size() == 4 && (a[0] == '/' || a[0] == '.') &&
               text::equalsNoCase(std::string_view(a).substr(1), "LOG");
    });
}

std::string traceLineText(std::string_view text) {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char stamp[96];
    // %x and %X follow the locale the program runs in: the system's short date and long time.
    if (std::strftime(stamp, sizeof stamp, "%x %X", &local) == 0) stamp[0] = '\0';
    return std::string(stamp) + " " + std::string(text);
}

namespace secrets {

void remember(const std::string& secret) {
    if (secret.empty()) return;
    auto& list = secretList();
    std::lock_guard<std::mutex> guard(list.lock);
    // Remembering the same secret twice stores it once, but it then takes two forget calls to drop
    // it. Empty secrets are ignored, since find would match them at every position.
    if (list.uses[secret]++ == 0) list.items.push_back(secret);
    // Longer secrets first, so that one containing another is hidden whole.
    std::sort(list.items.begin(), list.items.end(),
              [](const auto& a, const auto& b) { return a.size() > b.size(); });
}

void forget(const std::string& secret) {
    auto& list = secretList();
    std::lock_guard<std::mutex> guard(list.lock);
    const auto it = list.uses.find(secret);
    // Unknown secrets are ignored; a known one is dropped only when its count reaches zero.
    if (it == list.uses.end() || --it->second > 0) return;
    list.uses.erase(it);
    std::erase(list.items, secret);
}

std::string redact(std::string_view text) {
    auto& list = secretList();
    std::lock_guard<std::mutex> guard(list.lock);
    if (list.items.empty()) return std::string(text);
    // Every occurrence of every secret in the original text, overlapping ones merged, is hidden whole.
    std::vector<std::pair<std::size_t, std::size_t>> ranges;
    for (const auto& s : list.items)
        for (auto pos = text.find(s); pos != std::string_view::npos; pos = text.find(s, pos + 1))
            ranges.emplace_back(pos, pos + s.size());
    if (ranges.empty()) return std::string(text);
    std::sort(ranges.begin(), ranges.end());
    std::string out;
    std::size_t at = 0;
    for (std::size_t i = 0; i < ranges.size();) {
        auto [begin, end] = ranges[i];
        // Ranges that overlap or touch are merged. Example: secrets "abc" and "bcd" in "xabcdy"
        // give ranges [1,4) and [2,5), merged to [1,5), so the result is "x***y". "abcabc" with
        // secret "abc" gives a single "***".
        for (++i; i < ranges.size() && ranges[i].first <= end; ++i)
            end = std::max(end, ranges[i].second);
        out.append(text.substr(at, begin - at)).append("***");
        at = end;
    }
    out.append(text.substr(at));
    return out;
}

} // namespace secrets
} // namespace kivo

/*
 * Makes board ids fit for MQTT topics. TopicSafeId filters one text byte by byte, and Joined
 * applies it to several texts and joins the non-empty results with '-'.
 */
#include "board_id.h"

namespace kxr::mqtt {
namespace {

bool Kept(unsigned char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-' ||
           c == '_';
}

std::string Joined(std::initializer_list<std::string_view> parts) {
    std::string id;
    for (std::string_view part : parts) {
        const std::string safe = TopicSafeId(part);
        // Parts that become empty are skipped, so the id never gets a doubled or edge '-'.
        if (safe.empty()) continue;
        if (!id.empty()) id += '-';
        id += safe;
    }
    return id;
}

}  // namespace

std::string TopicSafeId(std::string_view text) {
    std::string out;
    for (unsigned char c : text) {
        // '_' is treated like any dropped byte, so runs of '_' and other bytes collapse into one:
        // "a__b" becomes "a_b", and "A+/B" becomes "A_B".
        if (Kept(c) && c != '_')
            out += static_cast<char>(c);
        else if (out.empty() || out.back() != '_')
            out += '_';
    }
    while (!out.empty() && out.back() == '_') out.pop_back();
    // After trailing '_' are popped, leading ones are cut here: "_x_" becomes "x", and "___"
    // becomes empty.
    const size_t first = out.find_first_not_of('_');
    return first == std::string::npos ? std::string() : out.substr(first);
}

std::string BoardIdFromTexts(std::string_view manufacturer, std::string_view model,
                             std::string_view barCode) {
    return Joined({manufacturer, model, barCode});
}

std::string FallbackBoardId(std::string_view hardwareVersion, std::string_view portName) {
    const std::string id = Joined({hardwareVersion, portName});
    // "board" is used only when both parts come out empty.
    return id.empty() ? "board" : id;
}

}  // namespace kxr::mqtt

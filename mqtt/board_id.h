#pragma once
#include <string>
#include <string_view>

namespace kxr::mqtt {

// A board's name in MQTT topics and in Home Assistant's ids: ASCII letters, digits, '-' and
// '_' only. Every run of other bytes ('+', '#', '/', spaces, control characters, non-ASCII
// text) becomes one '_'; '_' at either end is dropped. Empty when nothing is left.
std::string TopicSafeId(std::string_view text);

// The id made from the board's texts (UTF-8): "manufacturer-model-barcode", each made safe,
// empty ones left out. Empty when all three are.
std::string BoardIdFromTexts(std::string_view manufacturer, std::string_view model,
                             std::string_view barCode);

// When the board's texts cannot be read: "<hardware version>-<port>", each made safe (the
// hardware version left out when empty), e.g. "HW-1_2-COM3". Never empty.
std::string FallbackBoardId(std::string_view hardwareVersion, std::string_view portName);

}  // namespace kxr::mqtt

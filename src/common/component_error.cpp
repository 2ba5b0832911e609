/*
 * Builds the numbered error components raise, keeping the number beside the message text that
 * what() returns.
 */
#include "component_error.h"

#include <string>

namespace tamberlo {

// Without words, number 53 reads "component error 53".
ComponentError::ComponentError(int number)
    : std::runtime_error("component error " + std::to_string(number)), number_(number) {}

ComponentError::ComponentError(int number, const char* what)
    : std::runtime_error(what), number_(number) {}

ComponentError::ComponentError(int number, const std::string& what)
    : std::runtime_error(what), number_(number) {}

}  // namespace tamberlo

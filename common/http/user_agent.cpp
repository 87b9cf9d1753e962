/*
 * Joins the product name, the ORVINA_VERSION macro and the platform.
 */
#include "common/http/user_agent.h"

namespace orvina {

std::string orvinaUserAgent() {
    std::string agent = "Orvina/";
    agent += ORVINA_VERSION;
    agent += " (Linux)";
    return agent;
}

}  // namespace orvina

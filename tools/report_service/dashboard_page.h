// The dashboard: one HTML page with its charts drawn as inline SVG, so that
// it needs nothing from the network when it is opened.
#pragma once

#include <ctime>
#include <string>

#include "tools/report_service/dashboard_stats.h"

// source: where the figures come from, shown on the page ("PostgreSQL", the log path).
std::string RenderDashboard(const DashboardStats& stats, const std::string& source,
                            std::time_t now);

// Text made safe inside HTML and SVG elements and attribute values.
std::string EscapeHtml(const std::string& text);

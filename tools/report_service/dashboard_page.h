// The dashboard in its three forms: one HTML page with its charts drawn as
// inline SVG (it needs nothing from the network when opened), the same
// figures as JSON and as CSV.
#pragma once

#include <ctime>
#include <string>

#include "tools/report_service/dashboard_rollup.h"

// title heads the page; source: where the figures come from, shown on the
// page ("PostgreSQL", the log path).
std::string RenderDashboard(const DashboardSummary& summary, const std::string& title,
                            const std::string& source, std::time_t now);
std::string DashboardJson(const DashboardSummary& summary);
// One figure a line: section,label,value.
std::string DashboardCsv(const DashboardSummary& summary);

// Text made safe inside HTML and SVG elements and attribute values.
std::string EscapeHtml(const std::string& text);

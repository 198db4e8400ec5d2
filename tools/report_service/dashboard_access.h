// Who may read the dashboard: a token from a file, given as a bearer header,
// or once in a login form that sets a cookie derived from it.
#pragma once

#include <string>

#include <httplib.h>

class DashboardAccess {
  public:
    // Reads the token from the file's first line, trimmed of white space; a
    // missing file is created (mode 0600) with a fresh token. False with
    // error set when there is no token of 16 characters or more.
    bool Load(const std::string& path, std::string& error);
    bool Configured() const { return !token.empty(); }

    // True for "Authorization: Bearer TOKEN" or the login cookie.
    bool Admits(const httplib::Request& request) const;
    // The login form's post: true, with the cookie set on the reply, when the
    // form's token is right.
    bool LogIn(const httplib::Request& request, httplib::Response& response) const;

  private:
    // What the cookie carries: a MAC of the token, so the token itself never
    // travels again, and every process with the same token admits it.
    std::string CookieValue() const;

    std::string token;
};

// The login form, as the body of a 401 reply; notice says why it is shown again.
std::string LoginPage(const std::string& notice);

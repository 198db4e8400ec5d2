// The application object: owns the services and runs the start-up.
#pragma once

#include <memory>

#include <wx/app.h>

#include "app/services.h"

// Created by the toolkit. The accessors hand out the services, which live until
// the object is destroyed and are read-only once OnInit has succeeded; worker
// threads may then use them. Everything else runs on the GUI thread.
class Tidewell : public wxApp {
  public:
    // Builds the services for the compiled-in document locations.
    Tidewell();

    bool OnInit() override;
    int OnExit() override;

    Logger* GetLogger() const { return services->GetLogger(); }
    MultiLang* GetMultiLang() const { return services->GetMultiLang(); }
    BaseInfo* GetBaseInfo() const { return services->GetBaseInfo(); }
    wxString GetResumeFilePath() const { return services->GetResumeFilePath(); }

  private:
    std::unique_ptr<Services> services;
};

wxDECLARE_APP(Tidewell);

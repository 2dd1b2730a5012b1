// A collector served on a free loopback port from a thread of the test, over a store the
// test opens: the members and the start and stop the collector's server tests share.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <thread>

#include "CollectorConfig.h"
#include "CollectorServer.h"
#include "CollectorStore.h"
#include "support/CaptureLog.h"

class ServedCollector : public ::testing::Test {
  protected:
    void TearDown() override {
        stopServing();
        store_.reset();
        std::filesystem::remove_all(dir_);
    }

    // Serves store_ with these options on a port of the system's choice (port_).
    void serve(CollectorServer::Options options) {
        options.port = 0;
        server_ = std::make_unique<CollectorServer>(*store_, config_, options);
        port_ = server_->bind();
        thread_ = std::thread([this] { server_->run(); });
    }
    void stopServing() {
        if (!server_) return;
        server_->stop();
        thread_.join();
        server_.reset();
    }

    testing_support::CaptureLog log_;
    std::filesystem::path dir_;
    CollectorConfig config_;
    std::unique_ptr<CollectorStore> store_;
    std::unique_ptr<CollectorServer> server_;
    std::thread thread_;
    int port_ = 0;
};

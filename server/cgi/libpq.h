// libpq, loaded only where the registrations are kept in PostgreSQL: a CGI process that keeps
// them in SQLite does not pay for loading it and the many libraries it needs.
#pragma once

#include <libpq-fe.h>

#include <string>

// The functions of libpq the server calls, under their own names.
struct LibPq {
    decltype(&::PQconnectdbParams) PQconnectdbParams;
    decltype(&::PQfinish) PQfinish;
    decltype(&::PQstatus) PQstatus;
    decltype(&::PQtransactionStatus) PQtransactionStatus;
    decltype(&::PQerrorMessage) PQerrorMessage;
    decltype(&::PQhost) PQhost;
    decltype(&::PQport) PQport;
    decltype(&::PQdb) PQdb;
    decltype(&::PQpass) PQpass;
    decltype(&::PQexec) PQexec;
    decltype(&::PQprepare) PQprepare;
    decltype(&::PQexecPrepared) PQexecPrepared;
    decltype(&::PQresultStatus) PQresultStatus;
    decltype(&::PQresultErrorMessage) PQresultErrorMessage;
    decltype(&::PQcmdTuples) PQcmdTuples;
    decltype(&::PQntuples) PQntuples;
    decltype(&::PQgetvalue) PQgetvalue;
    decltype(&::PQclear) PQclear;
    decltype(&::PQsetNoticeProcessor) PQsetNoticeProcessor;
    // What waiting for the server with a deadline of the caller's takes.
    decltype(&::PQconnectStartParams) PQconnectStartParams;
    decltype(&::PQconnectPoll) PQconnectPoll;
    decltype(&::PQsocket) PQsocket;
    decltype(&::PQsetnonblocking) PQsetnonblocking;
    decltype(&::PQsendQuery) PQsendQuery;
    decltype(&::PQsendPrepare) PQsendPrepare;
    decltype(&::PQsendQueryPrepared) PQsendQueryPrepared;
    decltype(&::PQflush) PQflush;
    decltype(&::PQconsumeInput) PQconsumeInput;
    decltype(&::PQisBusy) PQisBusy;
    decltype(&::PQgetResult) PQgetResult;
};

// libpq's functions, loaded at the first call (from any thread); null, with the cause in `error`,
// when the library or one of its functions cannot be found.
const LibPq* LoadLibPq(std::string& error);

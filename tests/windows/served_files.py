"""What the Windows e2e drivers serve over HTTP: fixed bodies by path (the station list, the version
file, a release), with a record of the paths that were fetched."""
import http.server


class ServedFiles(http.server.BaseHTTPRequestHandler):
    files = {}  # path -> bytes; anything else is a 404
    served = set()

    def do_GET(self):
        body = self.files.get(self.path)
        if body is None:
            self.send_error(404)
            return
        self.send_response(200)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)
        self.served.add(self.path)

    def log_message(self, *args):
        pass

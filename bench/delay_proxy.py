#!/usr/bin/env python3
"""A TCP proxy that plays a slow link: every chunk is passed on RTT/2 after it
came, in each direction, in its order. It counts the client's waits for the
server: the turns from client-to-server traffic to server-to-client traffic.

    delay_proxy.py LISTEN_PORT TARGET_PORT RTT_MS CONTROL_PORT

A connection to CONTROL_PORT (127.0.0.1) is answered with the turns counted
so far, summed over every connection, and closed.
"""
import asyncio
import sys
import time

turns = 0


async def pipe(reader, writer, delay, on_chunk):
    """Reads chunks as they come and writes each one `delay` seconds after it came."""
    queue = asyncio.Queue()

    async def send():
        while True:
            due, data = await queue.get()
            if data is None:
                break
            wait = due - time.monotonic()
            if wait > 0:
                await asyncio.sleep(wait)
            writer.write(data)
            await writer.drain()
        writer.close()

    sender = asyncio.ensure_future(send())
    try:
        while True:
            data = await reader.read(1 << 16)
            if not data:
                break
            on_chunk()
            queue.put_nowait((time.monotonic() + delay, data))
    except (ConnectionError, OSError):
        pass
    queue.put_nowait((0, None))
    try:
        await sender
    except (ConnectionError, OSError):
        pass


def main():
    listen_port, target_port, rtt_ms, control_port = (int(a) for a in sys.argv[1:5])
    delay = rtt_ms / 2000.0

    async def client(c_reader, c_writer):
        try:
            s_reader, s_writer = await asyncio.open_connection("127.0.0.1", target_port)
        except OSError:
            c_writer.close()
            return
        last = [None]

        def from_client():
            last[0] = "c"

        def from_server():
            global turns
            if last[0] == "c":
                turns += 1
            last[0] = "s"

        await asyncio.gather(pipe(c_reader, s_writer, delay, from_client),
                             pipe(s_reader, c_writer, delay, from_server))

    async def control(_reader, writer):
        writer.write(f"{turns}\n".encode())
        await writer.drain()
        writer.close()

    async def serve():
        proxy = await asyncio.start_server(client, "127.0.0.1", listen_port)
        answer = await asyncio.start_server(control, "127.0.0.1", control_port)
        async with proxy, answer:
            await asyncio.gather(proxy.serve_forever(), answer.serve_forever())

    asyncio.run(serve())


if __name__ == "__main__":
    main()

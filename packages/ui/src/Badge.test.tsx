import { render, screen } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import { Badge } from './Badge';

describe('Badge', () => {
  it('carries its variant classes, data attribute and label, caller class last', () => {
    render(
      <Badge variant="warning" ariaLabel="Bekleyen: 3" className="ml-1" leadingIcon={<i data-testid="icon" />}>
        3
      </Badge>,
    );
    const badge = screen.getByLabelText('Bekleyen: 3');
    expect(badge.tagName).toBe('SPAN');
    expect(badge.className).toBe('velmora-badge velmora-badge-warning ml-1');
    expect(badge).toHaveAttribute('data-variant', 'warning');
    expect(badge.firstElementChild).toBe(screen.getByTestId('icon'));
    expect(badge).toHaveTextContent('3');
  });

  it('is announced only with liveStatus', () => {
    const { rerender } = render(<Badge>1</Badge>);
    const badge = screen.getByText('1');
    expect(badge).toHaveAttribute('data-variant', 'default');
    expect(badge).not.toHaveAttribute('role');
    expect(badge).not.toHaveAttribute('aria-live');
    rerender(<Badge liveStatus>1</Badge>);
    expect(badge).toHaveAttribute('role', 'status');
    expect(badge).toHaveAttribute('aria-live', 'polite');
  });

  it('lets the caller style win over the variant style', () => {
    render(
      <Badge variant="danger" style={{ background: 'black' }}>
        x
      </Badge>,
    );
    const badge = screen.getByText('x');
    expect(badge.style.background).toBe('black');
    expect(badge.style.borderColor).toBe('rgba(220, 38, 38, 0.3)');
    expect(badge.style.display).toBe('inline-flex');
  });
});
